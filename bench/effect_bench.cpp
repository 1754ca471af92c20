// The effect bridge: the CPU time of its first import in a fresh runtime, read from bytecode
// with the loader; and the resident memory an idle plugin written with it holds in the built
// binary, against the same plugin written with the Promise API.
#include <benchmark/benchmark.h>
#include <time.h>

#include <fstream>
#include <memory>
#include <string>

#include "runtime/loader/engine_fixture.hpp"
#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Each iteration makes a fresh runtime (not timed) and imports the module once (timed, as CPU).
void FirstImport(benchmark::State& state, const char* module) {
  const std::string source = std::string("import '") + module + "';";
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto engine = std::make_unique<runtime::testing::Engine>();
    state.ResumeTiming();
    const double before = thread_cpu_ms();
    auto run = engine->run_module("main.js", source);
    const double spent = thread_cpu_ms() - before;
    state.SetIterationTime(spent / 1000.0);
    total += spent;
    if (!run) state.SkipWithError(run.error().c_str());
    state.PauseTiming();
    engine.reset();
    state.ResumeTiming();
  }
  state.counters["cpu_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK_CAPTURE(FirstImport, bridge, "quorvalent/effect")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(FirstImport, bridge_and_testing, "quorvalent/effect/testing")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// What the bridge costs beyond the effect modules it needs.
BENCHMARK_CAPTURE(FirstImport, effect_modules_only, "effect/Stream'; import 'effect/ManagedRuntime'; import 'zod")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same idle plugin twice: a view, a command and a listener, then nothing.
const char* const kBridgePlugin = R"(import * as Effect from "effect/Effect";
import * as Stream from "effect/Stream";
import { Commands, Events, Views, runPlugin } from "quorvalent/effect";

export const activate = runPlugin(
  Effect.gen(function* () {
    yield* (yield* Views).slot("panel", () => ({ type: "text", text: "idle" }));
    yield* (yield* Commands).register("idle.run", Effect.void, { title: "Run" });
    yield* Effect.forkScoped(Stream.runDrain((yield* Events).stream("tick")));
    console.log("ready");
  }),
);
)";

const char* const kPromisePlugin = R"(export function activate(api: any) {
  api.slot("panel", () => ({ type: "text", text: "idle" }));
  api.command({ id: "idle.run", title: "Run", run: () => undefined });
  api.on("tick", () => undefined);
  console.log("ready");
}
)";

long resident_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  }
  return 0;
}

// The process's resident memory per plugin, `plugins` idle plugins of one kind loaded.
void IdlePluginResidentMemory(benchmark::State& state, const char* source) {
  const int plugins = static_cast<int>(state.range(0));
  double per_plugin = 0;
  for (auto _ : state) {
    TestHost host;
    const long before = resident_kib(host.pid());
    for (int p = 0; p < plugins; ++p) {
      const std::string name = "p" + std::to_string(p);
      host.load(PluginLoad{.name = name, .files = {{"main.ts", source}}, .entry = "main.ts"});
      host.next_where([&](const Frame& f) {
        return f.is_plugin_message(name) && f.message()["method"].str() == "host/log" &&
               f.message()["params"]["message"].str() == "ready";
      });
      // Its first render comes after the ready log.
      host.next_call(name, "ui/patch");
    }
    per_plugin = static_cast<double>(resident_kib(host.pid()) - before) / plugins;
  }
  state.counters["resident_kib_per_plugin"] = per_plugin;
}
BENCHMARK_CAPTURE(IdlePluginResidentMemory, bridge, kBridgePlugin)
    ->Arg(8)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(IdlePluginResidentMemory, promise_api, kPromisePlugin)
    ->Arg(8)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvalent::testing

BENCHMARK_MAIN();
