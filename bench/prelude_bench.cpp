// The prelude in a plugin runtime: its size, the cost of evaluating it in a fresh runtime, the
// memory it holds afterwards, and how fast one runtime dispatches host messages through it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "prelude/prelude_bytecode.hpp"
#include "prelude/prelude_modules.hpp"
#include "prelude/prelude_source.hpp"
#include "runtime/plugin_runtime.hpp"

namespace {

using quorvalent::prelude::prelude_bytecode;
using quorvalent::prelude::prelude_source;
using quorvalent::runtime::PluginRuntime;
using quorvalent::runtime::PreludeCode;

// The program's prelude: its bytecode, or (to compare) its source text compiled at start.
PreludeCode program_prelude(bool from_source = false) {
  if (from_source) return quorvalent::prelude::prelude_from_source();
  return quorvalent::prelude::prelude_from_bytecode();
}

std::unique_ptr<PluginRuntime> make_runtime(std::size_t* sent = nullptr, bool from_source = false) {
  auto made = PluginRuntime::create(
      "bench",
      [sent](std::string) {
        if (sent != nullptr) ++*sent;
      },
      program_prelude(from_source));
  if (!made.ok()) return nullptr;
  return std::move(made.value());
}

quorvalent::channel::LoadSpec spec(std::string main_js) {
  quorvalent::channel::LoadSpec spec;
  spec.plugin = "bench";
  spec.id = "dev.bench";
  spec.entry = "main.js";
  spec.files = {{"main.js", std::move(main_js)}};
  spec.seed = std::string(64, '0');
  return spec;
}

// Creating a runtime evaluates the prelude once; reported with the bundle's and the bytecode's
// sizes and the bytes the engine holds once it is done. The program reads the bytecode; the
// source variant shows what compiling the bundle at every start would cost.
void prelude_evaluation(benchmark::State& state, bool from_source) {
  std::uint64_t metered = 0;
  for (auto _ : state) {
    auto runtime = make_runtime(nullptr, from_source);
    if (!runtime) {
      state.SkipWithError("the runtime did not start");
      return;
    }
    metered = runtime->engine().memory().in_use();
    benchmark::DoNotOptimize(runtime.get());
  }
  state.counters["bundle_bytes"] = static_cast<double>(prelude_source().size());
  state.counters["bytecode_bytes"] = static_cast<double>(prelude_bytecode().size());
  // The private modules (features and shared chunks), of which a runtime reads only what it uses.
  std::size_t module_bytes = 0;
  for (const auto& module : quorvalent::prelude::prelude_module_bytecode()) module_bytes += module.bytecode.size();
  state.counters["module_bytecode_bytes"] = static_cast<double>(module_bytes);
  state.counters["metered_bytes"] = static_cast<double>(metered);
}
BENCHMARK_CAPTURE(prelude_evaluation, bytecode, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(prelude_evaluation, source, true)->Unit(benchmark::kMillisecond);

// The same runtime with a prelude that only takes the natives and leaves a glue: what creating
// the engine costs without the prelude's own work.
constexpr const char* bare_prelude = R"(
  for (const name of ["__send", "__mark_dirty", "__changed", "__timer_set", "__timer_clear", "__now",
    "__utf8_encode", "__utf8_decode", "__b64_encode", "__b64_decode", "__random_bytes", "__feature"])
    delete globalThis[name];
  const none = () => {};
  globalThis.__glue = { configure: none, settingsView: none, activate: none, unload: none, release: none,
    message: () => 0, appState: none, render: none, list: () => "[]", timer: none, settled: () => true };
)";

void BM_BareRuntime(benchmark::State& state) {
  std::uint64_t metered = 0;
  for (auto _ : state) {
    auto made = PluginRuntime::create(
        "bench", [](std::string) {}, bare_prelude);
    if (!made.ok()) {
      state.SkipWithError("the runtime did not start");
      return;
    }
    metered = made.value()->engine().memory().in_use();
  }
  state.counters["metered_bytes"] = static_cast<double>(metered);
}
BENCHMARK(BM_BareRuntime)->Unit(benchmark::kMillisecond);

// What waking one feature costs a loaded, idle plugin: the bytes the engine holds before and
// after a host request that only that feature answers (its module, the chunks only it uses, and
// its state).
void feature_touch(benchmark::State& state, const char* method) {
  std::uint64_t idle = 0;
  std::uint64_t touched = 0;
  for (auto _ : state) {
    std::size_t sent = 0;
    auto runtime = make_runtime(&sent);
    if (!runtime || !runtime->load(spec("export function activate() {}")).ok()) {
      state.SkipWithError("the plugin did not load");
      return;
    }
    idle = runtime->engine().memory().in_use();
    const std::size_t before = sent;
    runtime->message(std::string(R"({"jsonrpc":"2.0","id":7,"method":")") + method + R"(","params":{}})");
    if (sent == before) {
      state.SkipWithError("the request was not answered");
      return;
    }
    touched = runtime->engine().memory().in_use();
  }
  state.counters["idle_metered_bytes"] = static_cast<double>(idle);
  state.counters["feature_metered_bytes"] = static_cast<double>(touched) - static_cast<double>(idle);
}
BENCHMARK_CAPTURE(feature_touch, tools, "tools/list")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(feature_touch, agents, "agents/list")->Unit(benchmark::kMillisecond);

// "host/event" notifications with one listener, each a turn and a flush of the runtime.
void BM_HostEventDispatch(benchmark::State& state) {
  std::size_t sent = 0;
  auto runtime = make_runtime(&sent);
  if (!runtime ||
      !runtime->load(spec("export function activate(api) { api.on('tick', (e) => { globalThis.n = e.n }) }")).ok()) {
    state.SkipWithError("the plugin did not load");
    return;
  }
  const std::string message = R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"tick","n":1}})";
  for (auto _ : state) runtime->message(message);
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_HostEventDispatch);

// "initialize" requests, each answered through __send before the turn ends.
void BM_InitializeRequests(benchmark::State& state) {
  std::size_t sent = 0;
  auto runtime = make_runtime(&sent);
  if (!runtime || !runtime->load(spec("export function activate() {}")).ok()) {
    state.SkipWithError("the plugin did not load");
    return;
  }
  const std::string message = R"({"jsonrpc":"2.0","id":12345,"method":"initialize","params":{}})";
  const std::size_t before = sent;
  for (auto _ : state) runtime->message(message);
  if (sent - before != static_cast<std::size_t>(state.iterations())) state.SkipWithError("a request was not answered");
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_InitializeRequests);

}  // namespace

BENCHMARK_MAIN();
