// Plugin runtime baselines: starting a runtime, loading plugins, first imports of the built-in
// libraries, the cost of the memory meter, and how precisely the busy limit stops a script.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string>

#include "quickjs.h"
#include "runtime/bytecode/compiler.hpp"
#include "runtime/engine/door.hpp"
#include "runtime/engine/engine.hpp"
#include "runtime/engine/value.hpp"
#include "runtime/plugin_runtime.hpp"

namespace {

using namespace quorvalent;
using namespace quorvalent::runtime;

// A glue that does nothing, for runtimes whose prelude only has to be there, and the two web
// globals the effect modules use at their top level.
constexpr std::string_view quiet_glue = R"JS(
const utf8Encode = __utf8_encode, utf8Decode = __utf8_decode;
globalThis.TextEncoder = class TextEncoder {
  get encoding() { return "utf-8" }
  encode(text = "") { return utf8Encode(String(text)) }
};
globalThis.TextDecoder = class TextDecoder {
  constructor(label = "utf-8", options = {}) { this.fatal = Boolean(options.fatal) }
  get encoding() { return "utf-8" }
  decode(bytes = new Uint8Array(0)) { return utf8Decode(bytes, this.fatal) }
};
globalThis.__glue = {
  configure() {}, appState() {}, activate(ns) { if (ns.activate) ns.activate() }, settingsView() {},
  unload() {}, release() {}, message() { return 0 }, render() {}, list() { return "[]" }, timer() {},
  settled() { return true },
};
export const ui = 1;
)JS";

// About 100 KB of prelude: the glue and many small functions and objects, like a real prelude's
// mix of declarations.
std::string prelude_of_100kb() {
  std::string source(quiet_glue);
  for (int i = 0; source.size() < 100 * 1024; ++i) {
    const std::string n = std::to_string(i);
    source += "function helper" + n + "(a, b) { const o = {k" + n + ": a, list: [a, b, " + n +
              "]}; return o.list.map((x) => x * 2).filter((x) => x > " + n + ").length + (b ?? 0); }\n";
    source += "const table" + n + " = {name: 'entry " + n + "', run: helper" + n + ", flags: [true, false]};\n";
  }
  return source;
}

channel::LoadSpec plugin(std::string main_source) {
  channel::LoadSpec spec;
  spec.plugin = "bench";
  spec.id = "dev.bench";
  spec.entry = "main.js";
  spec.files = {{"main.js", std::move(main_source)}};
  spec.seed = std::string(64, '1');
  return spec;
}

std::unique_ptr<PluginRuntime> make_runtime(PreludeCode prelude) {
  auto made = PluginRuntime::create(
      "bench", [](std::string) {}, std::move(prelude));
  if (!made) throw std::runtime_error(made.error());
  return std::move(made.value());
}

std::unique_ptr<PluginRuntime> make_runtime(std::string_view prelude) {
  return make_runtime(PreludeCode{std::string(prelude), {}});
}

// The prelude compiled from its source at start, or read from bytecode compiled beforehand (as
// the program's embedded prelude is).
void create_runtime_with_100kb_prelude(benchmark::State& state, bool from_bytecode) {
  const std::string source = prelude_of_100kb();
  std::vector<std::uint8_t> bytecode;
  if (from_bytecode) bytecode = bytecode::compile(bytecode::CodeKind::module, "quorvalent", source).value();
  const PreludeCode prelude = from_bytecode ? PreludeCode{{}, bytecode} : PreludeCode{source, {}};
  for (auto _ : state) benchmark::DoNotOptimize(make_runtime(prelude));
  state.counters["prelude_bytes"] = static_cast<double>(source.size());
  state.counters["bytecode_bytes"] = static_cast<double>(bytecode.size());
  state.counters["metered_bytes"] = static_cast<double>(make_runtime(prelude)->engine().memory().in_use());
}
BENCHMARK_CAPTURE(create_runtime_with_100kb_prelude, source, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(create_runtime_with_100kb_prelude, bytecode, true)->Unit(benchmark::kMillisecond);

void BM_LoadTrivialPlugin(benchmark::State& state) {
  const auto spec = plugin("export function activate() {}");
  for (auto _ : state) {
    state.PauseTiming();
    auto runtime = make_runtime(quiet_glue);
    state.ResumeTiming();
    auto loaded = runtime->load(spec);
    benchmark::DoNotOptimize(loaded);
    state.PauseTiming();
    runtime.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LoadTrivialPlugin)->Unit(benchmark::kMicrosecond);

// The first import of a built-in library in a fresh runtime: time, and what the import adds to
// the memory meter.
void first_import(benchmark::State& state, const char* import_line) {
  const auto spec = plugin(std::string(import_line) + "\nexport function activate() {}");
  std::uint64_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto runtime = make_runtime(quiet_glue);
    const std::uint64_t before = runtime->engine().memory().in_use();
    state.ResumeTiming();
    auto loaded = runtime->load(spec);
    state.PauseTiming();
    if (!loaded) {
      state.SkipWithError(loaded.error().c_str());
      return;
    }
    added = runtime->engine().memory().in_use() - before;
    runtime.reset();
    state.ResumeTiming();
  }
  state.counters["metered_bytes"] = static_cast<double>(added);
}
BENCHMARK_CAPTURE(first_import, zod, "import { z } from 'zod'; z.string();")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_import, effect_Effect, "import * as Effect from 'effect/Effect'; Effect.succeed(1);")
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_import, effect_Schema, "import * as Schema from 'effect/Schema'; Schema.String;")
    ->Unit(benchmark::kMillisecond);

// Objects, arrays, strings and closures made and dropped: the engine allocates all the time.
constexpr std::string_view allocation_heavy = R"JS((() => {
let total = 0;
for (let round = 0; round < 20; round++) {
  const items = [];
  for (let i = 0; i < 2000; i++) items.push({id: i, name: 'item ' + i, tags: [i, i + 1], f: () => i});
  const text = JSON.stringify(items);
  total += JSON.parse(text).length + items.map((x) => x.name.length).reduce((a, b) => a + b, 0);
}
return total;
})()
)JS";

void run_allocation_heavy(JSContext* context) {
  JSValue result = JS_Eval(context, allocation_heavy.data(), allocation_heavy.size(), "heavy.js", 0);
  if (JS_IsException(result)) throw std::runtime_error("the allocation-heavy script failed");
  JS_FreeValue(context, result);
}

// The engine's own allocator, for comparison.
void BM_AllocationHeavyDefaultAllocator(benchmark::State& state) {
  JSRuntime* runtime = JS_NewRuntime();
  JSContext* context = JS_NewContext(runtime);
  for (auto _ : state) run_allocation_heavy(context);
  JS_FreeContext(context);
  JS_FreeRuntime(runtime);
}
BENCHMARK(BM_AllocationHeavyDefaultAllocator)->Unit(benchmark::kMillisecond);

void BM_AllocationHeavyMemoryMeter(benchmark::State& state) {
  auto engine = std::move(engine::Engine::create(engine::steady_clock()).value());
  engine->memory().set_limit(256 * 1048576);
  for (auto _ : state) run_allocation_heavy(engine->context());
}
BENCHMARK(BM_AllocationHeavyMemoryMeter)->Unit(benchmark::kMillisecond);

// How long past the busy limit a script is stopped. The figure is the overshoot in milliseconds.
void busy_overshoot(benchmark::State& state, const char* source) {
  constexpr std::uint64_t limit_ms = 100;
  double worst = 0;
  double sum = 0;
  for (auto _ : state) {
    auto engine = std::move(engine::Engine::create(engine::steady_clock()).value());
    engine->busy().set_limit_ms(limit_ms);
    const auto start = std::chrono::steady_clock::now();
    auto stopped = start;
    engine::Passage passage = engine::enter(*engine, {}, [&] {
      engine::Value result =
          engine::Value::take(engine->context(), JS_Eval(engine->context(), source, std::strlen(source), "loop.js", 0));
      stopped = std::chrono::steady_clock::now();
      return result;
    });
    if (passage.limit != engine::LimitPassed::busy) {
      state.SkipWithError("the loop was not stopped by the busy limit");
      return;
    }
    const double overshoot = std::chrono::duration<double, std::milli>(stopped - start).count() - limit_ms;
    worst = std::max(worst, overshoot);
    sum += overshoot;
  }
  state.counters["overshoot_ms_mean"] = sum / static_cast<double>(state.iterations());
  state.counters["overshoot_ms_worst"] = worst;
}
BENCHMARK_CAPTURE(busy_overshoot, empty_loop, "for (;;) {}")->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(busy_overshoot, calls_and_allocations,
                  "const f = (x) => ({x}); let a = []; for (;;) { a.push(f(a.length)); if (a.length > 1e5) a = [] }")
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
// The engine polls its interrupt handler after a count of jumps and calls, not after a time: a
// loop whose every turn spends long in one builtin is stopped late.
BENCHMARK_CAPTURE(busy_overshoot, builtin_per_iteration,
                  "const a = Array.from({length: 300}, (_, i) => ({i, s: 'v' + i})); for (;;) JSON.stringify(a)")
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
