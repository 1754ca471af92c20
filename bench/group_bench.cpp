// The plugin group through the built binary: round trips, start-up to Hello, memory per plugin.
// Plugins run on the group's test prelude (it answers "initialize" itself), so these figures are
// the supervisor's and the runtime's, without the cost of a full prelude.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "supervisor/group_test_prelude.hpp"
#include "support/frame_bytes.hpp"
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

std::string with_prefix(const std::string& body) { return framed(body); }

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

// Resident memory added by each of 50 loaded, idle plugins: behind the tests' small prelude
// (argument 0) and behind the embedded prelude (argument 1).
void ResidentMemoryPerIdlePlugin(benchmark::State& state) {
  constexpr int kPlugins = 50;
  const bool real_prelude = state.range(0) == 1;
  for (auto _ : state) {
    TestHost host(real_prelude ? TestHost::Options{} : group_options());
    const std::int64_t before = resident_kib(host.pid());
    for (int p = 0; p < kPlugins; ++p) host.load(idle_plugin("p" + std::to_string(p)));
    for (int loaded = 0; loaded < kPlugins;)
      if (!host.next().json["loaded"].is_null()) ++loaded;
    const std::int64_t after = resident_kib(host.pid());
    state.counters["KiB_per_plugin"] = static_cast<double>(after - before) / kPlugins;
  }
}
BENCHMARK(ResidentMemoryPerIdlePlugin)->Arg(0)->Arg(1)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvalent::testing

BENCHMARK_MAIN();
