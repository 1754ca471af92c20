// Tools and hooks through the built binary, behind the embedded prelude, as an agent host uses
// them: "tool/call" round trips to a tool with a small JSON result, and "hook/before_prompt"
// through a waterfall of ten hooks, each with 64 requests in flight.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

constexpr int kWindow = 64;

const char* const kPlugin = R"(
export function activate(api) {
  api.tools.register({ name: "echo", run: (input) => ({ ok: true, n: input.n }) });
  for (let i = 0; i < 10; i++) api.hooks.on("before_prompt", ({ text }) => text + i);
}
)";

std::string with_prefix(const std::string& body) {
  auto size = static_cast<std::uint32_t>(body.size());
  std::string bytes{static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                    static_cast<char>(size >> 24)};
  return bytes + body;
}

// CPU time the process has used so far, in milliseconds (user and system, all threads).
double process_cpu_ms(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);
    if (index == 15) break;
  }
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Sends `kWindow` requests of one method per iteration and reads their answers.
void RoundTrips(benchmark::State& state, const std::string& method, const std::string& params) {
  TestHost host;
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
  host.load(PluginLoad{.name = "bench", .files = {{"main.js", kPlugin}}, .grants = {"tools.provide"}});
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("bench")"; });
  std::int64_t id = 0;
  const double cpu_before = process_cpu_ms(host.pid());
  for (auto _ : state) {
    std::string burst;
    for (int i = 0; i < kWindow; ++i) {
      ++id;
      burst += with_prefix(plugin_frame("bench", R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" +
                                                     method + R"(","params":)" + params + "}"));
    }
    host.send_bytes(burst);
    for (int i = 0; i < kWindow; ++i) benchmark::DoNotOptimize(host.next());
  }
  const double round_trips = static_cast<double>(state.iterations()) * kWindow;
  state.counters["round_trips"] = benchmark::Counter(round_trips, benchmark::Counter::kIsRate);
  state.counters["process_cpu_us_each"] = (process_cpu_ms(host.pid()) - cpu_before) * 1000.0 / round_trips;
}

// The same round trip with the prelude's cheapest request, for what the channel and the message
// turn cost without a tool.
void Initialize(benchmark::State& state) { RoundTrips(state, "initialize", "{}"); }
BENCHMARK(Initialize)->UseRealTime()->Unit(benchmark::kMicrosecond);

void ToolCalls(benchmark::State& state) {
  RoundTrips(state, "tool/call", R"({"name":"echo","input":{"n":1},"context":{"chatId":"c","callId":"k"}})");
}
BENCHMARK(ToolCalls)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BeforePromptWaterfall(benchmark::State& state) {
  RoundTrips(state, "hook/before_prompt", R"({"text":"write a test","context":{"chatId":"c"}})");
}
BENCHMARK(BeforePromptWaterfall)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quorvalent::testing

BENCHMARK_MAIN();
