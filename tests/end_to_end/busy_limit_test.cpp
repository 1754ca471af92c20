// The busy limit through the built binary: a plugin that loops over long built-in operations is
// stopped near its limit as a plain loop is, and a plugin inside such a loop does not hold up a
// shutdown or an unload. How near is a benchmark's figure (bench/busy_bench); here the bounds are
// loose enough for a loaded machine and a sanitizer build.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

using Clock = std::chrono::steady_clock;

// Each loop calls one built-in operation that takes milliseconds, so the engine's count of jumps
// and calls alone would let it run on for minutes.
struct Loop {
  std::string name;
  std::string setup;  // module level, run at load
  std::string body;   // the loop's body
  std::vector<std::pair<std::string, std::string>> files = {};
};

const std::vector<Loop>& loops() {
  static const std::vector<Loop> table = {
      {"plain", "", ""},
      {"regexp", "const s = 'a'.repeat(25);", "/(a+)+b/.test(s);"},
      {"stringify", "const a = Array.from({ length: 200000 }, (_, i) => i);", "JSON.stringify(a);"},
      {"parse", "const t = JSON.stringify(Array.from({ length: 200000 }, (_, i) => i));", "JSON.parse(t);"},
      {"repeat", "", "'abcdefgh'.repeat(1 << 20);"},
      {"pad-end", "", "''.padEnd(1 << 22, 'ab');"},
      {"replace-all", "const s = 'ab'.repeat(1 << 18);", "s.replaceAll('a', 'xy');"},
      {"split", "const s = 'ab'.repeat(1 << 18);", "s.split('a');"},
      {"search", "const s = 'a'.repeat(1 << 20), t = 'a'.repeat(1 << 10) + 'b';", "s.indexOf(t);"},
      {"join", "const b = new Array(1 << 20).fill('x');", "b.join();"},
      {"sort", "const c = Array.from({ length: 200000 }, (_, i) => (i * 7919) % 200000);", "c.slice().sort();"},
      {"sort-with-comparator", "const c = Array.from({ length: 200000 }, (_, i) => (i * 7919) % 200000);",
       "c.slice().sort((x, y) => x - y);"},
      {"fill", "const d = new Array(1 << 21).fill(0);", "d.fill(1);"},
      {"index-of", "const d = new Array(1 << 21).fill(0);", "d.indexOf(2);"},
      {"slice", "const d = new Array(1 << 21).fill(0);", "d.slice();"},
      {"typed-set", "const u = new Float64Array(1 << 22), v = new Float64Array(1 << 22);", "u.set(v);"},
      {"typed-slice", "const u = new Float64Array(1 << 22);", "u.slice();"},
      {"typed-sort",
       "const w = new Float64Array(1 << 20); for (let i = 0; i < w.length; i++) w[i] = (i * 7919) % 1000003;",
       "w.slice().sort();"},
      {"structured-clone", "const a = Array.from({ length: 100000 }, (_, i) => ({ i }));", "structuredClone(a);"},
      {"base64", "const text = 'x'.repeat(1 << 20);", "atob(btoa(text));"},
      {"utf-8", "const text = 'é'.repeat(1 << 21), e = new TextEncoder(), d = new TextDecoder();",
       "d.decode(e.encode(text));"},
      {"new-function", "const src = 'x = 1;\\n'.repeat(1 << 18);", "new Function(src);"},
      {"eval", "const src = 'x = 1;\\n'.repeat(1 << 18);", "(0, eval)(src);"},
      {"bigint-to-string", "const big = (1n << 300000n) - 1n;", "big.toString();"},
      {"bigint-multiply", "const big = (1n << 400000n) - 1n;", "big * big;"},
  };
  return table;
}

std::string plugin_source(const Loop& loop) {
  return loop.setup + "\nexport function activate(api) {\n  api.on('spin', () => { for (;;) { " + loop.body +
         " } });\n}\n";
}

std::string busy_text(const std::string& plugin, int limit_ms) {
  return plugin + " ran JavaScript for more than " + std::to_string(limit_ms) + " ms without a break";
}

void answer_subscriptions(TestHost& host) {
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
}

bool is_text(const Json& value) { return value.type() == Json::Type::string; }
bool is_loaded_frame(const Frame& frame) { return is_text(frame.json["loaded"]); }
bool is_stopped_frame(const Frame& frame) { return is_text(frame.json["stopped"]); }
bool is_loaded_frame_of(const Frame& frame, const std::string& name) {
  return is_loaded_frame(frame) && frame.json["loaded"].str() == name;
}

TEST(BusyLimit, EveryLoopOverALongBuiltInIsStoppedWithTheBusyText) {
  constexpr int limit_ms = 1500;
  TestHost host;
  answer_subscriptions(host);
  for (const Loop& loop : loops()) {
    host.load(PluginLoad{.name = loop.name,
                         .files = {{"main.js", plugin_source(loop)}},
                         .limits = std::pair<std::uint64_t, std::uint64_t>{256, limit_ms}});
  }
  // The set-up ran within the limit: every load succeeded.
  for (std::size_t loaded = 0; loaded < loops().size(); ++loaded) {
    Frame frame = host.next_where(is_loaded_frame);
    EXPECT_EQ(frame.json["error"].raw(), "null") << frame.body;
  }

  const auto sent = Clock::now();
  for (const Loop& loop : loops()) host.notify(loop.name, "host/event", R"({"event":"spin"})");
  std::set<std::string> stopped;
  while (stopped.size() < loops().size()) {
    Frame frame = host.next_where(is_stopped_frame);
    const std::string name = frame.json["stopped"].str();
    EXPECT_TRUE(stopped.insert(name).second) << name;
    EXPECT_EQ(frame.body,
              R"({"stopped":")" + name + R"(","reason":"busy","message":")" + busy_text(name, limit_ms) + R"("})");
  }
  // Every plugin spun on the two cores at once, so each got a share of them; before the engine
  // polled inside these operations, most ran on for minutes.
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(25));
}

// A plugin that is inside a long built-in operation when the host ends it.
std::string spinner_source() {
  return "const a = Array.from({ length: 200000 }, (_, i) => i);\n"
         "export function activate(api) {\n"
         "  api.on('spin', () => { console.log('spinning'); for (;;) JSON.stringify(a); });\n"
         "}\n";
}

void start_spinning(TestHost& host, const std::string& name) {
  host.load(PluginLoad{.name = name,
                       .files = {{"main.js", spinner_source()}},
                       // A limit far past the test's own time limits: only the end may stop it.
                       .limits = std::pair<std::uint64_t, std::uint64_t>{256, 600000}});
  host.next_where([&](const Frame& f) { return is_loaded_frame_of(f, name); });
  host.notify(name, "host/event", R"({"event":"spin"})");
  host.next_where([&](const Frame& f) {
    return f.is_plugin_message(name) && f.message()["params"]["message"].raw() == R"("spinning")";
  });
}

TEST(BusyLimit, AShutdownEndsAPluginInsideALongTurn) {
  TestHost host;
  answer_subscriptions(host);
  start_spinning(host, "spinner");
  const auto sent = Clock::now();
  host.shutdown();
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(20));
  // Ended, not stopped: the plugin passed no limit.
  for (const Frame& frame : host.drain()) EXPECT_FALSE(is_stopped_frame(frame)) << frame.body;
}

TEST(BusyLimit, AnUnloadEndsAPluginInsideALongTurnAndItsNameLoadsAfresh) {
  TestHost host;
  answer_subscriptions(host);
  start_spinning(host, "spinner");
  host.unload("spinner");
  host.load(PluginLoad{.name = "spinner", .files = {{"main.js", "export function activate(api) {}"}}});
  host.next_where([](const Frame& f) { return is_loaded_frame_of(f, "spinner"); });
  auto id = host.request("spinner", "initialize");
  EXPECT_EQ(host.answer("spinner", id).raw(), R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})");
  // The group waits for the unloaded thread when it ends: it has ended already.
  const auto sent = Clock::now();
  host.shutdown();
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_LT(Clock::now() - sent, std::chrono::seconds(20));
}

// Ending a plugin cuts only a turn that is running then: one that is idle unloads as always (its
// unload handler's log reaches the host).
TEST(BusyLimit, AnIdlePluginStillRunsItsUnloadAtShutdown) {
  TestHost host;
  answer_subscriptions(host);
  host.load(PluginLoad{.name = "tidy",
                       .files = {{"main.js",
                                  "export function activate(api) {\n"
                                  "  api.onUnload(() => console.log('tidied'));\n"
                                  "}\n"}}});
  host.next_where([](const Frame& f) { return is_loaded_frame_of(f, "tidy"); });
  host.shutdown();
  host.next_where([](const Frame& f) {
    return f.is_plugin_message("tidy") && f.message()["params"]["message"].raw() == R"("tidied")";
  });
  EXPECT_EQ(host.wait_exit(), 0);
}

}  // namespace
}  // namespace quorvalent::testing
