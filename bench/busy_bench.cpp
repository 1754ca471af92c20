// How far past its busy limit a plugin, or a code-mode program, is stopped while it loops over
// one long built-in operation; and how long a shutdown or an unload takes to end a plugin inside
// such a loop. Prints tables: mean and worst of 10 runs each.
//
//   busy_bench [runs] [name-filter]
//
// Plugins run in a plugin runtime in this process, on the program's prelude. Each is loaded
// twice: first with a generous limit, to build its data (kept on globalThis, which survives a
// reload), then reloaded with the limit under test, its activate looping. The overshoot is the
// reload's time less the limit (the reload's other turns take well under a millisecond). The
// stopped frame follows once the plugin's runtime is freed; that time is the last column.
// Code mode and the ending of a plugin go through the built binary.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "codemode/code_mode_session.hpp"
#include "prelude/prelude_bytecode.hpp"
#include "runtime/plugin_runtime.hpp"
#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

using Clock = std::chrono::steady_clock;
using Ms = std::chrono::duration<double, std::milli>;

constexpr int limit_ms = 100;

struct Loop {
  const char* name;
  const char* setup;  // an expression for the data, kept as `d`
  const char* body;   // one iteration, using `d`
};

// The sizes of the fault's report where it gave them; the rest large enough that one call takes
// milliseconds to tens of milliseconds.
const Loop loops[] = {
    {"`for (;;) {}`", "0", ""},
    {"a regular expression with catastrophic backtracking", "'a'.repeat(28)", "/(a+)+b/.test(d);"},
    {"`JSON.stringify` of a 200,000-element array", "Array.from({ length: 200000 }, (_, i) => i)",
     "JSON.stringify(d);"},
    {"`JSON.parse` of that text", "JSON.stringify(Array.from({ length: 200000 }, (_, i) => i))", "JSON.parse(d);"},
    {"`'abcdefgh'.repeat(1 << 22)`", "0", "'abcdefgh'.repeat(1 << 22);"},
    {"`padEnd` to 16 Mi characters", "0", "''.padEnd(1 << 24, 'ab');"},
    {"`replaceAll` over 2 Mi characters", "'ab'.repeat(1 << 20)", "d.replaceAll('a', 'xy');"},
    {"`split` of 2 Mi characters", "'ab'.repeat(1 << 20)", "d.split('a');"},
    {"`indexOf` of a string that almost matches everywhere", "['a'.repeat(1 << 22), 'a'.repeat(1 << 12) + 'b']",
     "d[0].indexOf(d[1]);"},
    {"`join` of a 2-million-element array", "new Array(2000000).fill('x')", "d.join();"},
    {"`slice().sort()` of a million numbers", "Array.from({ length: 1000000 }, (_, i) => (i * 7919) % 1000000)",
     "d.slice().sort();"},
    {"the same with a comparator", "Array.from({ length: 1000000 }, (_, i) => (i * 7919) % 1000000)",
     "d.slice().sort((x, y) => x - y);"},
    {"`fill` of 8 Mi elements", "new Array(1 << 23).fill(0)", "d.fill(1);"},
    {"`indexOf` over 8 Mi elements", "new Array(1 << 23).fill(0)", "d.indexOf(2);"},
    {"`slice` of 8 Mi elements", "new Array(1 << 23).fill(0)", "d.slice();"},
    {"typed-array `set` of 128 MiB", "[new Float64Array(1 << 24), new Float64Array(1 << 24)]", "d[0].set(d[1]);"},
    {"typed-array `slice` of 128 MiB", "new Float64Array(1 << 24)", "d.slice();"},
    {"typed-array `sort` of 4 Mi doubles",
     "(() => { const w = new Float64Array(1 << 22); for (let i = 0; i < w.length; i++) w[i] = (i * 7919) % 1000003; "
     "return w; })()",
     "d.slice().sort();"},
    {"`structuredClone` of 200,000 objects", "Array.from({ length: 200000 }, (_, i) => ({ i }))",
     "structuredClone(d);"},
    {"`btoa` and `atob` of 4 MiB", "'x'.repeat(1 << 22)", "atob(btoa(d));"},
    {"`TextEncoder` and `TextDecoder` of 16 MiB", "'é'.repeat(1 << 23)",
     "new TextDecoder().decode(new TextEncoder().encode(d));"},
    {"`new Function` of an 8 MB source", "'x = 1;\\n'.repeat(1 << 20)", "new Function(d);"},
    {"`eval` of an 8 MB source", "'x = 1;\\n'.repeat(1 << 20)", "(0, eval)(d);"},
    {"a dynamic import of a 4 MB module", "0", "await import('./big.js?n=' + Math.random());"},
    {"`toString` of a million-bit BigInt", "(1n << 1000000n) - 1n", "d.toString();"},
    {"a product of two 500,000-bit BigInts", "(1n << 500000n) - 1n", "d * d;"},
};

struct Figures {
  double mean = 0;
  double worst = 0;
  int runs = 0;
  double freed_mean = 0;
};

void add(Figures& figures, double value) {
  figures.mean += (value - figures.mean) / ++figures.runs;
  figures.worst = std::max(figures.worst, value);
}

std::string big_module() {
  std::string source;
  while (source.size() < 4 * 1024 * 1024) source += "globalThis.x = (globalThis.x || 0) + 1;\n";
  return source;
}

bool is_text(const Json& value) { return value.type() == Json::Type::string; }

PluginLoad load_of(const Loop& loop, const std::string& main, std::uint64_t busy_ms) {
  PluginLoad load{.name = "p", .files = {{"main.js", main}}};
  if (std::string(loop.body).find("import(") != std::string::npos) load.files.emplace_back("big.js", big_module());
  load.limits = std::pair<std::uint64_t, std::uint64_t>{1024, busy_ms};
  return load;
}

channel::LoadSpec spec_of(const Loop& loop, const std::string& main, std::uint64_t busy_ms) {
  channel::LoadSpec spec;
  spec.plugin = "p";
  spec.id = "bench.p";
  spec.entry = "main.js";
  spec.files = {{"main.js", main}};
  if (std::string(loop.body).find("import(") != std::string::npos) spec.files.emplace_back("big.js", big_module());
  spec.limits.memory_mb = 1024;
  spec.limits.busy_ms = busy_ms;
  return spec;
}

// One stop of a plugin: how long past the limit its JavaScript ran, and how long freeing its
// runtime took after that.
void plugin_stop(const Loop& loop, Figures& figures) {
  auto made = runtime::PluginRuntime::create(
      "p", [](std::string) {}, prelude::prelude_from_bytecode());
  if (!made) {
    std::fprintf(stderr, "the runtime cannot start: %s\n", made.error().c_str());
    std::exit(1);
  }
  std::unique_ptr<runtime::PluginRuntime> plugin = std::move(made).value();
  const std::string build = std::string("globalThis.d = ") + loop.setup + ";\nexport function activate() {}\n";
  (void)plugin->load(spec_of(loop, build, 600000));
  const std::string spin = std::string("export async function activate() {\n  const d = globalThis.d;\n") +
                           "  for (;;) { " + loop.body + " }\n}\n";
  const auto started = Clock::now();
  (void)plugin->load(spec_of(loop, spin, limit_ms));
  const auto stopped = Clock::now();
  if (!plugin->failure() || plugin->failure()->reason != channel::StopReason::busy) {
    std::fprintf(stderr, "%s was not stopped by the busy limit\n", loop.name);
    std::exit(1);
  }
  plugin.reset();
  add(figures, Ms(stopped - started).count() - limit_ms);
  figures.freed_mean += (Ms(Clock::now() - stopped).count() - figures.freed_mean) / figures.runs;
}

// A code-mode program builds its data, waits for one tool call, then loops: the overshoot is
// from answering the call to reading the done frame, less the limit. The data is built under the
// same limit, so these loops are the ones with quick set-ups.
double code_mode_overshoot(const Loop& loop) {
  CodeModeSession session;
  session.next();  // hello
  const std::string code =
      std::string("const d = ") + loop.setup + "; await tools.t.wait(); for (;;) { " + loop.body + " }";
  session.send(run_body(code, {{"t", "wait"}}, std::pair<std::uint64_t, std::uint64_t>{1024, limit_ms}));
  session.next();  // the call
  const std::string answer = result_body(1, "null");
  const auto sent = Clock::now();
  session.send(answer);
  session.next();  // done
  return Ms(Clock::now() - sent).count() - limit_ms;
}

// A plugin inside a long loop with a limit of ten minutes, ended by the host: the time from the
// shutdown frame (after an unload frame, with `unload_first`) to the process's exit.
double end_delay(bool unload_first) {
  TestHost host;
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
  Loop spinner{"", "Array.from({ length: 200000 }, (_, i) => i)", "JSON.stringify(d);"};
  const std::string main = std::string("const d = ") + spinner.setup +
                           ";\nexport function activate(api) {\n"
                           "  api.on('spin', () => { console.log('spinning'); for (;;) { " +
                           spinner.body + " } });\n}\n";
  host.load(load_of(spinner, main, 600000));
  host.next_where([](const Frame& f) { return is_text(f.json["loaded"]); });
  host.notify("p", "host/event", R"({"event":"spin"})");
  host.next_where([](const Frame& f) {
    return f.is_plugin_message("p") && f.message()["params"]["message"].raw() == R"("spinning")";
  });
  const auto sent = Clock::now();
  if (unload_first) host.unload("p");
  host.shutdown();
  host.wait_exit();
  return Ms(Clock::now() - sent).count();
}

bool is_quick_to_build(const Loop& loop) {
  const std::string name = loop.name;
  return name.find("for (;;)") != std::string::npos || name.find("repeat") != std::string::npos ||
         name.find("padEnd") != std::string::npos || name.find("BigInt") != std::string::npos;
}

void print_row(const char* what, const Figures& figures, bool freed = false) {
  std::printf("| %s | %.1f ms | %.1f ms |", what, figures.mean, figures.worst);
  if (freed) std::printf(" %.1f ms |", figures.freed_mean);
  std::printf("\n");
  std::fflush(stdout);
}

}  // namespace
}  // namespace quorvalent::testing

int main(int argc, char** argv) {
  using namespace quorvalent::testing;
  const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
  const std::string filter = argc > 2 ? argv[2] : "";
  auto wanted = [&](const char* name) { return filter.empty() || std::string(name).find(filter) != std::string::npos; };

  std::printf("Plugins, busyMs %d: how long past the limit JavaScript ran, and then freeing the runtime\n\n", limit_ms);
  std::printf("| The loop | Mean overshoot | Worst of %d | Freeing the runtime (mean) |\n|---|---|---|---|\n", runs);
  for (const Loop& loop : loops) {
    if (!wanted(loop.name)) continue;
    Figures figures;
    for (int run = 0; run < runs; ++run) plugin_stop(loop, figures);
    print_row(loop.name, figures, true);
  }

  std::printf("\nCode mode, busyMs %d: how long past the limit the done frame comes\n\n", limit_ms);
  std::printf("| The loop | Mean overshoot | Worst of %d |\n|---|---|---|\n", runs);
  for (const Loop& loop : loops) {
    if (!wanted(loop.name) || !is_quick_to_build(loop)) continue;
    Figures figures;
    try {
      for (int run = 0; run < runs; ++run) add(figures, code_mode_overshoot(loop));
      print_row(loop.name, figures);
    } catch (const std::exception& failure) {
      // On a loaded machine the set-up itself can pass the limit; the program then ends early.
      std::printf("| %s | (not measured: %s) | |\n", loop.name, failure.what());
    }
  }

  if (filter.empty() || filter == "end") {
    std::printf("\nEnding a plugin inside `JSON.stringify` in a loop (busyMs 600000): until the process exits\n\n");
    std::printf("| The host sends | Mean | Worst of %d |\n|---|---|---|\n", runs);
    Figures shutdown, unload;
    for (int run = 0; run < runs; ++run) add(shutdown, end_delay(false));
    print_row("shutdown", shutdown);
    for (int run = 0; run < runs; ++run) add(unload, end_delay(true));
    print_row("unload, then shutdown", unload);
  }
  return 0;
}
