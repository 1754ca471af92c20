// The plugin group through the built binary: round trips, start-up to Hello, memory per plugin.
// Plugins run on the group's test prelude (it answers "initialize" itself), so these figures are
// the supervisor's and the runtime's, without the cost of a full prelude.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "process_measures.hpp"
#include "supervisor/group_test_prelude.hpp"
#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

TestHost::Options group_options() {
  TestHost::Options options;
  options.env.push_back("QPH_TEST_PRELUDE=" + group_test_prelude);
  return options;
}

PluginLoad idle_plugin(std::string name) {
  return PluginLoad{.name = std::move(name), .files = {{"main.js", "export function activate(api) {}"}}};
}

// Requests answered per second, `window` requests in flight per plugin. On a shared machine the
// rate follows the load; the process's CPU time per round trip is the steadier figure.
void RoundTrips(benchmark::State& state) {
  const int plugins = static_cast<int>(state.range(0));
  const int window = static_cast<int>(state.range(1));
  TestHost host(group_options());
  for (int p = 0; p < plugins; ++p) {
    host.load(idle_plugin("p" + std::to_string(p)));
    host.next();
  }
  std::int64_t id = 0;
  const double cpu_before = process_cpu_ms(host.pid());
  for (auto _ : state) {
    std::string burst;
    for (int i = 0; i < window; ++i) {
      ++id;
      for (int p = 0; p < plugins; ++p) {
        burst += with_prefix(plugin_frame("p" + std::to_string(p), R"({"jsonrpc":"2.0","id":)" + std::to_string(id) +
                                                                       R"(,"method":"initialize","params":{}})"));
      }
    }
    host.send_bytes(burst);
    for (int i = 0; i < window * plugins; ++i) benchmark::DoNotOptimize(host.next());
  }
  const double round_trips = static_cast<double>(state.iterations()) * window * plugins;
  state.counters["round_trips"] = benchmark::Counter(round_trips, benchmark::Counter::kIsRate);
  state.counters["process_cpu_us_each"] = (process_cpu_ms(host.pid()) - cpu_before) * 1000.0 / round_trips;
}
BENCHMARK(RoundTrips)
    ->Args({1, 1})
    ->Args({1, 64})
    ->Args({8, 1})
    ->Args({8, 64})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// 20,000 "initialize" requests written at once to one plugin, every answer read: behind the
// tests' small prelude (argument 0) and behind the embedded prelude (argument 1). With
// QPH_BASELINE_HOST set to another build of the program, the same runs on that build too.
constexpr int kPipelined = 20000;

void PipelinedRoundTrips(benchmark::State& state, const std::string& binary) {
  TestHost::Options options = state.range(0) == 0 ? group_options() : TestHost::Options{};
  options.binary = binary;
  TestHost host(options);
  host.load(idle_plugin("p"));
  host.next_where([](const Frame& f) { return f.json.has("loaded"); });
  std::int64_t id = 0;
  double cpu_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::string burst;
    for (int i = 0; i < kPipelined; ++i) {
      burst += with_prefix(plugin_frame(
          "p", R"({"jsonrpc":"2.0","id":)" + std::to_string(++id) + R"(,"method":"initialize","params":{}})"));
    }
    const double cpu_before = process_cpu_ms(host.pid());
    state.ResumeTiming();
    host.send_bytes(burst);
    for (int i = 0; i < kPipelined; ++i) benchmark::DoNotOptimize(host.next());
    state.PauseTiming();
    cpu_ms += process_cpu_ms(host.pid()) - cpu_before;
    state.ResumeTiming();
  }
  const double round_trips = static_cast<double>(state.iterations()) * kPipelined;
  state.counters["round_trips"] = benchmark::Counter(round_trips, benchmark::Counter::kIsRate);
  state.counters["process_cpu_us_each"] = cpu_ms * 1000.0 / round_trips;
}

void PipelinedThisBuild(benchmark::State& state) { PipelinedRoundTrips(state, {}); }
BENCHMARK(PipelinedThisBuild)
    ->Name("PipelinedRoundTrips")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void PipelinedBaseline(benchmark::State& state) {
  const char* binary = std::getenv("QPH_BASELINE_HOST");
  if (binary == nullptr || *binary == '\0') return state.SkipWithError("QPH_BASELINE_HOST is not set");
  PipelinedRoundTrips(state, binary);
}
BENCHMARK(PipelinedBaseline)
    ->Name("PipelinedRoundTrips/baseline")
    ->Arg(0)
    ->Arg(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

double children_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// From starting the process to reading its Hello. On a busy machine the wall time is mostly
// waiting for a core; the process's own CPU time (its whole short life) is counted beside it.
void StartToHello(benchmark::State& state) {
  const double cpu_before = children_cpu_ms();
  for (auto _ : state) {
    TestHost host;  // takes and checks Hello
    state.PauseTiming();
    host.close_input();
    host.wait_exit();
    state.ResumeTiming();
  }
  state.counters["process_cpu_ms"] = (children_cpu_ms() - cpu_before) / static_cast<double>(state.iterations());
}
BENCHMARK(StartToHello)->UseRealTime()->Unit(benchmark::kMillisecond);

std::int64_t resident_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoll(line.substr(6));
  return 0;
}

// An idle plugin behind the embedded prelude stays within this much resident memory, however
// many features the prelude grows: a feature costs a plugin nothing until it is touched.
constexpr double kIdlePluginGoalKiB = 0.6 * 1024;

// Resident memory added by each of 50 loaded plugins: idle behind the tests' small prelude
// (argument 0) and behind the embedded prelude (argument 1), and behind the embedded prelude
// after a host request woke one feature in each (argument 2: "tools/list"), and behind the
// embedded prelude with each plugin parsing one URL at activation (argument 3: the URL globals'
// module and tables loaded). The label says whether the idle plugin behind the embedded prelude
// meets its goal.
void ResidentMemoryPerIdlePlugin(benchmark::State& state) {
  constexpr int kPlugins = 50;
  const bool real_prelude = state.range(0) >= 1;
  const bool touch_feature = state.range(0) == 2;
  const bool parse_url = state.range(0) == 3;
  double per_plugin = 0;
  for (auto _ : state) {
    TestHost host(real_prelude ? TestHost::Options{} : group_options());
    const std::int64_t before = resident_kib(host.pid());
    for (int p = 0; p < kPlugins; ++p) {
      PluginLoad plugin = idle_plugin("p" + std::to_string(p));
      if (parse_url) plugin.files = {{"main.js", "export function activate() { new URL('https://example.com/a?b'); }"}};
      host.load(plugin);
    }
    for (int loaded = 0; loaded < kPlugins;)
      if (!host.next().json["loaded"].is_null()) ++loaded;
    if (touch_feature) {
      for (int p = 0; p < kPlugins; ++p) host.request("p" + std::to_string(p), "tools/list");
      // The answers come in whatever order the plugins' threads make them.
      for (int answered = 0; answered < kPlugins;)
        if (!host.next().message()["result"].is_null()) ++answered;
    }
    const std::int64_t after = resident_kib(host.pid());
    per_plugin = static_cast<double>(after - before) / kPlugins;
    state.counters["KiB_per_plugin"] = per_plugin;
  }
  if (state.range(0) == 1) {
    state.SetLabel(std::string(per_plugin <= kIdlePluginGoalKiB ? "PASS" : "FAIL") + ": idle plugin goal " +
                   std::to_string(static_cast<int>(kIdlePluginGoalKiB)) + " KiB");
  }
}
BENCHMARK(ResidentMemoryPerIdlePlugin)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Arg(3)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// While plugin "flood" logs 1 MiB lines without end (a timer turn after turn), another plugin's
// round trip, and the process's resident memory: with the host reading as fast as it can
// (argument 0), and with the host reading nothing for the first second (argument 1: the memory is
// read at the end of that second, then the host reads again).
void RoundTripBesideAFlood(benchmark::State& state) {
  const bool host_pauses = state.range(0) == 1;
  TestHost host;
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
  host.load(PluginLoad{.name = "flood",
                       .files = {{"main.js",
                                  "export function activate() { const line = 'x'.repeat(1 << 20);"
                                  " const again = () => { for (let i = 0; i < 8; i++) console.log(line);"
                                  " setTimeout(again, 0); }; setTimeout(again, 0); }"}},
                       .limits = std::pair<std::uint64_t, std::uint64_t>{64, 600000}});
  host.load(PluginLoad{.name = "quiet", .files = {{"main.js", "export function activate() {}"}}});
  // Measured once the flood runs.
  while (!host.next().is_plugin_message("flood")) {
  }
  const std::int64_t flooding_kib = resident_kib(host.pid());
  std::int64_t paused_kib = 0;
  if (host_pauses) {
    host.pause_reading();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    paused_kib = resident_kib(host.pid());
    host.resume_reading();
  }
  std::int64_t peak_kib = 0;
  std::int64_t flood_frames = 0;
  for (auto _ : state) {
    host.request("quiet", "initialize");
    for (Frame frame = host.next(); !frame.is_plugin_message("quiet"); frame = host.next()) {
      if (frame.is_plugin_message("flood")) ++flood_frames;
    }
    peak_kib = std::max(peak_kib, resident_kib(host.pid()));
  }
  state.counters["flood_start_MiB"] = static_cast<double>(flooding_kib) / 1024.0;
  state.counters["peak_MiB"] = static_cast<double>(peak_kib) / 1024.0;
  state.counters["flood_frames_between"] = static_cast<double>(flood_frames) / static_cast<double>(state.iterations());
  if (host_pauses) state.counters["unread_1s_MiB"] = static_cast<double>(paused_kib) / 1024.0;
}
BENCHMARK(RoundTripBesideAFlood)->Arg(0)->Arg(1)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvalent::testing

BENCHMARK_MAIN();
