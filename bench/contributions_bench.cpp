// Contributions in one plugin runtime: what the kernel's requests cost the plugin's thread. Each
// iteration is one host message and the flush after it, as the plugin thread runs them: a
// command run, a palette search over a thousand items, a tool call drawn again under its key,
// and a composer keystroke that reads the mirrored mentions.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "prelude/prelude_source.hpp"
#include "runtime/plugin_runtime.hpp"

namespace {

using quorvalent::prelude::prelude_source;
using quorvalent::runtime::PluginRuntime;

constexpr const char* plugin_js = R"(
import { ui } from "quorvalent";
const items = [];
for (let i = 0; i < 1000; i++) items.push({ label: `file ${i}.md`, detail: `folder ${i % 17}` });
export function activate(api) {
  let runs = 0;
  api.command({ id: "bench.run", run: () => { runs += 1; } });
  api.palette.provider({
    id: "files",
    search: (query) => items.filter((item) => item.label.includes(query)).slice(0, 50),
    run() {},
  });
  api.toolRenderer({
    kind: "search",
    render: (call) => ui.card({ title: call.name }, [ui.badge(call.status, "info"), ui.text(`${call.n} matches`)]),
  });
  // One composer keystroke reads the mentions once per character typed so far.
  api.on("keystroke", (event) => {
    let seen = 0;
    for (let i = 0; i < event.reads; i++) seen += api.mentions.list().length;
    if (seen < 0) console.log(seen);
  });
}
)";

struct Bench {
  std::unique_ptr<PluginRuntime> runtime;
  std::size_t sent = 0;
};

std::unique_ptr<Bench> make_bench() {
  auto bench = std::make_unique<Bench>();
  Bench* raw = bench.get();
  auto made = PluginRuntime::create(
      "bench", [raw](std::string) { ++raw->sent; }, prelude_source());
  if (!made.ok()) return nullptr;
  bench->runtime = std::move(made.value());
  quorvalent::channel::LoadSpec spec;
  spec.plugin = "bench";
  spec.id = "dev.bench";
  spec.entry = "main.js";
  spec.files = {{"main.js", plugin_js}};
  spec.seed = std::string(64, '0');
  if (!bench->runtime->load(spec).ok() || bench->runtime->failure()) return nullptr;
  return bench;
}

std::string request(const std::string& method, const std::string& params) {
  return R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}";
}

void finish(benchmark::State& state, Bench& bench, std::size_t sent_before) {
  state.counters["sent"] =
      benchmark::Counter(static_cast<double>(bench.sent - sent_before), benchmark::Counter::kAvgIterations);
  if (bench.runtime->failure()) state.SkipWithError("the plugin stopped");
}

void BM_RunCommand(benchmark::State& state) {
  auto bench = make_bench();
  if (!bench) return state.SkipWithError("the plugin did not load");
  const std::string run = request("ui/run_command", R"({"id":"bench.run"})");
  const auto sent = bench->sent;
  for (auto _ : state) bench->runtime->message(run);
  finish(state, *bench, sent);
}
BENCHMARK(BM_RunCommand)->Unit(benchmark::kMicrosecond);

// A search that keeps 50 of 1000 items; the answer is written after the promise settles.
void BM_PaletteSearch1000(benchmark::State& state) {
  auto bench = make_bench();
  if (!bench) return state.SkipWithError("the plugin did not load");
  const std::string search = request("ui/palette_search", R"({"id":"files","query":"1"})");
  const auto sent = bench->sent;
  for (auto _ : state) bench->runtime->message(search);
  finish(state, *bench, sent);
}
BENCHMARK(BM_PaletteSearch1000)->Unit(benchmark::kMicrosecond);

// The same key drawn again with a call whose status and count change: the tool view is reused,
// re-rendered and only its changes sent.
void BM_ToolRenderAgain(benchmark::State& state) {
  auto bench = make_bench();
  if (!bench) return state.SkipWithError("the plugin did not load");
  const auto sent = bench->sent;
  int n = 0;
  for (auto _ : state) {
    ++n;
    bench->runtime->message(request(
        "ui/tool_render", R"({"key":"k","call":{"id":"c","name":"grep","kind":"search","status":")" +
                              std::string(n % 2 ? "running" : "done") + R"(","n":)" + std::to_string(n) + "}}"));
  }
  finish(state, *bench, sent);
}
BENCHMARK(BM_ToolRenderAgain)->Unit(benchmark::kMicrosecond);

// Reads of the mirrored mentions (every plugin's, 500 entries) per keystroke: each read is a new
// list of the frozen entries, so its cost should stay a list copy, not a copy of each entry.
void BM_MentionsListMirrored500(benchmark::State& state) {
  auto bench = make_bench();
  if (!bench) return state.SkipWithError("the plugin did not load");
  std::string mentions;
  for (int i = 0; i < 500; ++i) {
    if (i) mentions += ',';
    mentions += R"({"id":"m)" + std::to_string(i) + R"(","token":"t)" + std::to_string(i) +
                R"(","label":"Mention","prompt":"","plugin":"other"})";
  }
  bench->runtime->message(R"({"jsonrpc":"2.0","method":"ui/mention_registry","params":{"mentions":[)" + mentions +
                          "]}}");
  const auto reads = state.range(0);
  const std::string keystroke =
      R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"keystroke","reads":)" + std::to_string(reads) + "}}";
  const auto sent = bench->sent;
  for (auto _ : state) bench->runtime->message(keystroke);
  state.counters["reads"] =
      benchmark::Counter(static_cast<double>(state.iterations() * reads), benchmark::Counter::kIsRate);
  finish(state, *bench, sent);
}
BENCHMARK(BM_MentionsListMirrored500)->Arg(1)->Arg(100)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
