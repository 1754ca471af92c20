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
  std::string data;  // an expression for the data the loop uses as `d`
  std::string body;  // the loop's body
};

const std::vector<Loop>& loops() {
  static const std::vector<Loop> table = {
      {"plain", "0", ""},
      {"regexp", "'a'.repeat(25)", "/(a+)+b/.test(d);"},
      {"stringify", "Array.from({ length: 200000 }, (_, i) => i)", "JSON.stringify(d);"},
      {"parse", "JSON.stringify(Array.from({ length: 200000 }, (_, i) => i))", "JSON.parse(d);"},
      {"repeat", "0", "'abcdefgh'.repeat(1 << 20);"},
      {"pad-end", "0", "''.padEnd(1 << 22, 'ab');"},
      {"replace-all", "'ab'.repeat(1 << 18)", "d.replaceAll('a', 'xy');"},
      {"split", "'ab'.repeat(1 << 18)", "d.split('a');"},
      {"search", "['a'.repeat(1 << 20), 'a'.repeat(1 << 10) + 'b']", "d[0].indexOf(d[1]);"},
      {"join", "new Array(1 << 20).fill('x')", "d.join();"},
      {"sort", "Array.from({ length: 200000 }, (_, i) => (i * 7919) % 200000)", "d.slice().sort();"},
      {"sort-with-comparator", "Array.from({ length: 200000 }, (_, i) => (i * 7919) % 200000)",
       "d.slice().sort((x, y) => x - y);"},
      {"fill", "new Array(1 << 21).fill(0)", "d.fill(1);"},
      {"index-of", "new Array(1 << 21).fill(0)", "d.indexOf(2);"},
      {"slice", "new Array(1 << 21).fill(0)", "d.slice();"},
      {"typed-set", "[new Float64Array(1 << 22), new Float64Array(1 << 22)]", "d[0].set(d[1]);"},
      {"typed-slice", "new Float64Array(1 << 22)", "d.slice();"},
      {"typed-sort", "Float64Array.from({ length: 1 << 20 }, (_, i) => (i * 7919) % 1000003)", "d.slice().sort();"},
      {"structured-clone", "Array.from({ length: 100000 }, (_, i) => ({ i }))", "structuredClone(d);"},
      {"base64", "'x'.repeat(1 << 20)", "atob(btoa(d));"},
      {"utf-8", "'\u00e9'.repeat(1 << 21)", "new TextDecoder().decode(new TextEncoder().encode(d));"},
      {"new-function", "'x = 1;\\n'.repeat(1 << 18)", "new Function(d);"},
      {"eval", "'x = 1;\\n'.repeat(1 << 18)", "(0, eval)(d);"},
      {"bigint-to-string", "(1n << 300000n) - 1n", "d.toString();"},
      {"bigint-multiply", "(1n << 400000n) - 1n", "d * d;"},
  };
  return table;
}

// The data is built at a first load with a limit that leaves it all the time it needs, and kept
// on globalThis, which a reload keeps; the reload then runs the loop under the limit at test.
std::string data_source(const Loop& loop) {
  return "globalThis.d = " + loop.data + ";\nexport function activate() {}\n";
}

std::string loop_source(const Loop& loop) {
  return "export function activate(api) {\n  const d = globalThis.d;\n  api.on('spin', () => { for (;;) { " +
         loop.body + " } });\n}\n";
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
                         .files = {{"main.js", data_source(loop)}},
                         .limits = std::pair<std::uint64_t, std::uint64_t>{256, 600000}});
  }
  for (std::size_t loaded = 0; loaded < loops().size(); ++loaded) {
    Frame frame = host.next_where(is_loaded_frame);
    EXPECT_EQ(frame.json["error"].raw(), "null") << frame.body;
  }
  for (const Loop& loop : loops()) {
    host.load(PluginLoad{.name = loop.name,
                         .files = {{"main.js", loop_source(loop)}},
                         .limits = std::pair<std::uint64_t, std::uint64_t>{256, limit_ms}});
  }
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
