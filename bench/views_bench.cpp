// Views in one plugin runtime: a render through the glue, its diff against the retained tree,
// and the `ui/patch` text handed to the sink, for a realistic mix of elements (divs with style
// objects, texts, buttons with handlers, badges, icons). Each iteration is one host message
// whose event marks the view, and the flush that renders it; the dispatch alone is measured
// in prelude_bench (BM_HostEventDispatch).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "prelude/prelude_source.hpp"
#include "runtime/plugin_runtime.hpp"

namespace {

using quorvalent::runtime::PluginRuntime;

// Views: "grid" (1000 cards of ten nodes each under one root: 10,001 nodes), "keyed" (1000 keyed
// rows that reverse on each render), "chat" (200 messages whose last grows by ten characters),
// "same" (one grid built once and returned by every render), and "panel" (a column of 400 keyed
// rows of four strings whose first text changes on every render, as views_host_bench draws it).
constexpr const char* plugin_js = R"(
import { ui, h } from "quorvalent";
const S = { changed: -1, reversed: false, tail: "" };
function card(i) {
  const label = i % 100 === S.changed ? `item ${i}*` : `item ${i}`;
  return h("div", { key: `c${i}`, style: { padding: 4, gap: 2, borderRadius: 6, background: "card" } },
    ui.text(label, { id: `t${i}` }),
    ui.button({ label: "open", onClick: () => { S.opened = i; } }),
    h("div", { style: { display: "flex", gap: 4 } }, ui.muted(`detail ${i}`), ui.badge(i % 7, "info"), ui.icon("dot")),
    "note",
    ui.spacer(),
    ui.divider());
}
function grid() {
  const cards = new Array(1000);
  for (let i = 0; i < 1000; i++) cards[i] = card(i);
  return h("div", { style: { display: "flex", flexDirection: "column" } }, cards);
}
function keyed() {
  const rows = new Array(1000);
  for (let i = 0; i < 1000; i++) {
    const n = S.reversed ? 999 - i : i;
    rows[i] = { type: "div", key: n, style: { padding: 2 }, children: [{ type: "text", text: `row ${n}` }] };
  }
  return { type: "div", children: rows };
}
const history = [];
for (let i = 0; i < 199; i++) history.push(`message ${i}: ` + "lorem ipsum dolor sit amet ".repeat(1 + (i % 5)));
function chat() {
  const messages = new Array(200);
  for (let i = 0; i < 199; i++) {
    messages[i] = ui.item({ key: `m${i}`, surface: "bubble" }, [ui.text(i % 2 ? "assistant" : "you", { style: "muted" }), ui.markdown(history[i])]);
  }
  messages[199] = ui.item({ key: "m199", surface: "bubble" }, [ui.text("assistant", { style: "muted" }), ui.markdown(S.tail)]);
  return ui.scroller({ followEnd: true }, messages);
}
let renders = 0;
function panel() {
  renders++;
  const rows = new Array(400);
  for (let i = 0; i < 400; i++) {
    rows[i] = ui.row({ key: "r" + i }, [i === 0 ? "first " + renders : "name " + i, "kind", "size", "date"]);
  }
  return ui.column({}, rows);
}
export function activate(api) {
  api.on("*", (e) => {
    if (e.event === "grid") S.changed = e.changed;
    if (e.event === "keyed") S.reversed = !S.reversed;
    if (e.event === "chat") S.tail += "0123456789";
  });
  api.slot("bench", grid, { on: ["grid"] });
  api.slot("bench", keyed, { on: ["keyed"] });
  api.slot("bench", chat, { on: ["chat"] });
  const built = grid();
  api.slot("bench", () => built, { on: ["same"] });
  api.slot("bench", panel, { on: ["panel"] });
}
)";

struct Bench {
  std::unique_ptr<PluginRuntime> runtime;
  std::size_t bytes = 0;
  std::size_t patches = 0;
};

std::unique_ptr<Bench> make_bench() {
  auto bench = std::make_unique<Bench>();
  Bench* raw = bench.get();
  auto made = PluginRuntime::create(
      "bench",
      [raw](std::string text) {
        if (text.find("\"ui/patch\"") != std::string::npos) {
          raw->bytes += text.size();
          ++raw->patches;
        }
      },
      quorvalent::prelude::prelude_from_source());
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

std::string event(const char* name, int changed = -1) {
  return std::string(R"({"jsonrpc":"2.0","method":"host/event","params":{"event":")") + name + R"(","changed":)" +
         std::to_string(changed) + "}}";
}

void report(benchmark::State& state, Bench& bench, std::size_t patches_before, std::size_t bytes_before) {
  const auto patches = bench.patches - patches_before;
  state.counters["patches"] = benchmark::Counter(static_cast<double>(patches), benchmark::Counter::kAvgIterations);
  state.counters["patch_bytes"] =
      benchmark::Counter(static_cast<double>(bench.bytes - bytes_before), benchmark::Counter::kAvgIterations);
  if (bench.runtime->failure()) state.SkipWithError("the plugin stopped");
}

// The whole 10,001-node tree sent afresh: the kernel asked for a resync before each render.
void BM_FirstRender10k(benchmark::State& state) {
  auto bench = make_bench();
  if (!bench) return state.SkipWithError("the plugin did not load");
  const std::string resync = R"({"jsonrpc":"2.0","method":"ui/resync","params":{"view":1}})";
  const auto patches = bench->patches;
  const auto bytes = bench->bytes;
  for (auto _ : state) bench->runtime->message(resync);
  report(state, *bench, patches, bytes);
}
BENCHMARK(BM_FirstRender10k)->Unit(benchmark::kMillisecond);

void BM_UnchangedRerender10k(benchmark::State& state) {
  auto bench = make_bench();
  if (!bench) return state.SkipWithError("the plugin did not load");
  const std::string tick = event("grid");
  const auto patches = bench->patches;
  const auto bytes = bench->bytes;
  for (auto _ : state) bench->runtime->message(tick);
  report(state, *bench, patches, bytes);
}
BENCHMARK(BM_UnchangedRerender10k)->Unit(benchmark::kMillisecond);

// The same element objects again: the diff's own share of an unchanged re-render.
void BM_UnchangedDiffOnly10k(benchmark::State& state) {
  auto bench = make_bench();
  if (!bench) return state.SkipWithError("the plugin did not load");
  const std::string tick = event("same");
  const auto patches = bench->patches;
  const auto bytes = bench->bytes;
  for (auto _ : state) bench->runtime->message(tick);
  report(state, *bench, patches, bytes);
}
BENCHMARK(BM_UnchangedDiffOnly10k)->Unit(benchmark::kMillisecond);

// Ten cards of 1000 change their text each render: one prop in a hundred nodes.
void BM_OnePercentChanged10k(benchmark::State& state) {
  auto bench = make_bench();
  if (!bench) return state.SkipWithError("the plugin did not load");
  const std::string ticks[2] = {event("grid", 3), event("grid", 4)};
  const auto patches = bench->patches;
  const auto bytes = bench->bytes;
  int flip = 0;
  for (auto _ : state) bench->runtime->message(ticks[flip ^= 1]);
  report(state, *bench, patches, bytes);
}
BENCHMARK(BM_OnePercentChanged10k)->Unit(benchmark::kMillisecond);

void BM_ReverseKeyed1000(benchmark::State& state) {
  auto bench = make_bench();
  if (!bench) return state.SkipWithError("the plugin did not load");
  const std::string tick = event("keyed");
  const auto patches = bench->patches;
  const auto bytes = bench->bytes;
  for (auto _ : state) bench->runtime->message(tick);
  report(state, *bench, patches, bytes);
}
BENCHMARK(BM_ReverseKeyed1000)->Unit(benchmark::kMillisecond);

// A streaming chat: 200 messages, the last growing by ten characters per render; its text is
// kept growing for the whole run, as a long answer does.
void BM_StreamingChat200(benchmark::State& state) {
  auto bench = make_bench();
  if (!bench) return state.SkipWithError("the plugin did not load");
  const std::string tick = event("chat");
  const auto patches = bench->patches;
  const auto bytes = bench->bytes;
  for (auto _ : state) bench->runtime->message(tick);
  report(state, *bench, patches, bytes);
}
BENCHMARK(BM_StreamingChat200)->Unit(benchmark::kMicrosecond);

// The panel of views_host_bench without the process around it: 2,001 nodes, one text changed.
void BM_PanelRows400(benchmark::State& state) {
  auto bench = make_bench();
  if (!bench) return state.SkipWithError("the plugin did not load");
  const std::string tick = event("panel");
  const auto patches = bench->patches;
  const auto bytes = bench->bytes;
  for (auto _ : state) bench->runtime->message(tick);
  report(state, *bench, patches, bytes);
}
BENCHMARK(BM_PanelRows400)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
