// Views through the built binary: one plugin whose panel slot re-renders on the host event
// "tick", drawing a column of 400 keyed rows of four strings (2,001 nodes) whose first text
// changes on every render. Each iteration sends 100 "tick" events at once and reads the 100
// `ui/patch` frames they cause. With QPH_BASELINE_HOST set to another build of the program, the
// same workload runs on that build too, in the same run, for a side-by-side figure.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "process_measures.hpp"
#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

constexpr int kTicks = 100;

const char* const kPlugin = R"(
export function activate(api) {
  let renders = 0;
  api.slot("panel", () => {
    renders++;
    const rows = new Array(400);
    for (let i = 0; i < 400; i++) {
      rows[i] = api.ui.row({ key: "r" + i }, [i === 0 ? "first " + renders : "name " + i, "kind", "size", "date"]);
    }
    return api.ui.column({}, rows);
  }, { on: ["tick"] });
}
)";

bool is_patch(const Frame& frame) { return frame.body.find(R"("method":"ui/patch")") != std::string::npos; }

void PanelTicks(benchmark::State& state, const std::string& binary) {
  TestHost::Options options;
  options.binary = binary;
  TestHost host(options);
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
  host.load(PluginLoad{.name = "bench", .files = {{"main.js", kPlugin}}});
  // The first render's patch comes before the loaded frame.
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("bench")"; });
  std::string burst;
  for (int i = 0; i < kTicks; ++i) {
    burst += with_prefix(plugin_frame("bench", R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"tick"}})"));
  }
  const double cpu_before = process_cpu_ms(host.pid());
  std::size_t bytes = 0;
  for (auto _ : state) {
    host.send_bytes(burst);
    for (int i = 0; i < kTicks; ++i) bytes += host.next_where(is_patch).body.size();
  }
  const double patches = static_cast<double>(state.iterations()) * kTicks;
  state.counters["patches"] = benchmark::Counter(patches, benchmark::Counter::kIsRate);
  state.counters["process_cpu_us_each"] = (process_cpu_ms(host.pid()) - cpu_before) * 1000.0 / patches;
  state.counters["patch_bytes"] = static_cast<double>(bytes) / patches;
}

void ThisBuild(benchmark::State& state) { PanelTicks(state, {}); }
BENCHMARK(ThisBuild)->Name("PanelTicks400Rows")->UseRealTime()->Unit(benchmark::kMillisecond);

void Baseline(benchmark::State& state) {
  const char* binary = std::getenv("QPH_BASELINE_HOST");
  if (binary == nullptr || *binary == '\0') return state.SkipWithError("QPH_BASELINE_HOST is not set");
  PanelTicks(state, binary);
}
BENCHMARK(Baseline)->Name("PanelTicks400Rows/baseline")->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvalent::testing

BENCHMARK_MAIN();
