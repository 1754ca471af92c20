// Loading a plugin through the built binary, behind the embedded prelude: from writing the load
// frame to reading the loaded frame, for a trivial plugin (argument 0), one that imports zod and
// parses one small object (argument 1), and one that imports effect/Effect and runs one effect
// (argument 2). Each load happens in a freshly started process (started outside the timing):
// as its first plugin (second argument 0), beside one plugin of the same kind already loaded
// (1), or after that plugin was loaded and unloaded, so that its memory is taken over (2). With QPH_BASELINE_HOST set
// to another build of the program, the same loads run on that build too, in the same run, for a side-by-side figure.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>

#include "process_measures.hpp"
#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

const char* const kPlugins[] = {
    "export function activate(api) {}",
    R"(import { z } from "zod";
const Point = z.object({ x: z.number(), y: z.number(), label: z.string().optional() });
export function activate(api) { Point.parse({ x: 1, y: 2, label: "a" }); })",
    R"(import * as Effect from "effect/Effect";
export function activate(api) { Effect.runSync(Effect.map(Effect.succeed(1), (n) => n + 1)); })",
};

void LoadToLoaded(benchmark::State& state, const std::string& binary) {
  const PluginLoad plugin{.name = "p", .files = {{"main.js", kPlugins[state.range(0)]}}};
  TestHost::Options options;
  options.binary = binary;
  double cpu_ms = 0;
  for (auto _ : state) {
    state.PauseTiming();
    TestHost host(options);  // takes Hello
    if (state.range(1) >= 1) {
      host.load(PluginLoad{.name = "w", .files = plugin.files});
      host.next_where([](const Frame& f) { return f.json.has("loaded"); });
    }
    if (state.range(1) == 2) {
      // Its thread ends and frees its runtime, whose memory the next thread takes over.
      host.unload("w");
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const double cpu_before = live_threads_cpu_ms(host.pid());
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    host.load(plugin);
    const Frame loaded = host.next_where([](const Frame& f) { return f.json.has("loaded"); });
    const auto took = std::chrono::steady_clock::now() - start;
    // The main thread, the writer and the plugin's thread: none has ended yet.
    cpu_ms += live_threads_cpu_ms(host.pid()) - cpu_before;
    state.SetIterationTime(std::chrono::duration<double>(took).count());
    if (!loaded.json["error"].is_null()) throw std::runtime_error("the plugin did not load: " + loaded.body);
    state.PauseTiming();
    host.close_input();
    host.wait_exit();
    state.ResumeTiming();
  }
  state.counters["process_cpu_ms_each"] = cpu_ms / static_cast<double>(state.iterations());
}

void ThisBuild(benchmark::State& state) { LoadToLoaded(state, {}); }
BENCHMARK(ThisBuild)
    ->Name("LoadToLoaded")
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void Baseline(benchmark::State& state) {
  const char* binary = std::getenv("QPH_BASELINE_HOST");
  if (binary == nullptr || *binary == '\0') return state.SkipWithError("QPH_BASELINE_HOST is not set");
  LoadToLoaded(state, binary);
}
BENCHMARK(Baseline)
    ->Name("LoadToLoaded/baseline")
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvalent::testing

BENCHMARK_MAIN();
