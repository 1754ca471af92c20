// A plugin stopped at its busy or memory limit: the stopped frame says why, as it always did, and
// standard error says where: the plugin's JavaScript stack at the stop, so its author sees the
// loop or the allocation.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

struct StopCase {
  std::string name;
  std::string source;
  std::uint64_t memory_mb;
  std::uint64_t busy_ms;
  std::string reason;
  std::string message;
  // What the stack must say, in this order: the frames, innermost first, and their lines.
  std::vector<std::string> frames;
};

const std::vector<StopCase>& stop_cases() {
  static const std::vector<StopCase> table = {
      {"spin",
       "function spin(n) {\n"
       "  for (;;) n++;\n"
       "}\n"
       "function onSpin() { spin(0); }\n"
       "export function activate(api) { api.on('go', onSpin); }\n",
       256,
       500,
       "busy",
       "spin ran JavaScript for more than 500 ms without a break",
       {"at spin (main.js", ":2:", "at onSpin (main.js", ":4:"}},
      {"waiter",
       "async function later() {\n"
       "  await null;\n"
       "  for (;;) {}\n"
       "}\n"
       "export function activate(api) { api.on('go', () => { later(); }); }\n",
       256,
       500,
       "busy",
       "waiter ran JavaScript for more than 500 ms without a break",
       {"at later (main.js"}},
      {"hog",
       "const kept = [];\n"
       "function grow() {\n"
       "  for (;;) kept.push(new Array(1 << 16).fill(kept.length));\n"
       "}\n"
       "export function activate(api) { api.on('go', () => grow()); }\n",
       16,
       60000,
       "memory",
       "hog used more than its 16 MiB of memory",
       {"at grow (main.js", ":3:"}},
  };
  return table;
}

TEST(StopStack, AStoppedPluginsStackGoesToStandardErrorAndTheFramesStayAsTheyWere) {
  for (const StopCase& stop : stop_cases()) {
    SCOPED_TRACE(stop.name);
    TestHost host;
    host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
    host.load(PluginLoad{.name = stop.name,
                         .files = {{"main.js", stop.source}},
                         .limits = std::pair<std::uint64_t, std::uint64_t>{stop.memory_mb, stop.busy_ms}});
    host.next_where([&](const Frame& f) { return f.json["loaded"].raw() == "\"" + stop.name + "\""; });
    host.notify(stop.name, "host/event", R"({"event":"go"})");
    Frame stopped = host.next_where([&](const Frame& f) { return f.json["stopped"].raw() == "\"" + stop.name + "\""; });
    EXPECT_EQ(stopped.body, R"({"stopped":")" + stop.name + R"(","reason":")" + stop.reason + R"(","message":")" +
                                stop.message + R"("})");

    const std::string heading = "quorvalent-plugin-host: " + stop.message + ", at:\n";
    ASSERT_TRUE(host.wait_for_error(stop.frames.back())) << host.error_text();
    const std::string errors = host.error_text();
    const auto start = errors.find(heading);
    ASSERT_NE(start, std::string::npos) << errors;
    std::size_t at = start + heading.size();
    for (const std::string& frame : stop.frames) {
      const auto found = errors.find(frame, at);
      EXPECT_NE(found, std::string::npos) << frame << " in\n" << errors;
      if (found != std::string::npos) at = found;
    }
  }
}

// A plugin that ends without passing a limit writes nothing of the kind.
TEST(StopStack, AnUnloadedPluginLeavesStandardErrorAlone) {
  TestHost host;
  host.load(PluginLoad{.name = "calm", .files = {{"main.js", "export function activate() {}"}}});
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("calm")"; });
  host.unload("calm");
  host.shutdown();
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_EQ(host.error_text().find(", at:\n"), std::string::npos) << host.error_text();
}

}  // namespace
}  // namespace quorvalent::testing
