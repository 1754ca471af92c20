// Plugins written to hurt the process or their neighbours, through the built binary: what a host
// sees of them stays theirs, and the others go on.
#include <gtest/gtest.h>

#include <string>

#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

void answer_subscriptions(TestHost& host) {
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
}

bool loaded(const Frame& frame, std::string_view plugin) {
  return frame.json["loaded"].raw() == "\"" + std::string(plugin) + "\"";
}

void load_and_wait(TestHost& host, const PluginLoad& plugin) {
  host.load(plugin);
  host.next_where([&](const Frame& f) { return loaded(f, plugin.name); });
}

// The engine may throw null for its out-of-memory error; whatever the plugin's code or the
// prelude make of that, nothing reaches the host before the memory stop.
TEST(HostilePlugins, RunningOutOfMemoryInATimerSaysNothingBeforeTheStop) {
  const char* const cases[] = {
      "setTimeout(() => { const a = []; for (;;) a.push({ n: a.length }); }, 0);",
      "setTimeout(() => { const a = []; for (;;) { try { a.push({ n: a.length }); } catch (e) { console.log('caught', "
      "e); } } }, 0);",
  };
  for (const char* timer : cases) {
    TestHost host;
    answer_subscriptions(host);
    load_and_wait(host, PluginLoad{.name = "hog",
                                   .files = {{"main.js", std::string("export function activate() {") + timer + "}"}},
                                   .limits = std::pair<std::uint64_t, std::uint64_t>{16, 60000}});
    Frame stopped = host.next_where([](const Frame& f) { return f.json["stopped"].raw() == R"("hog")"; });
    EXPECT_EQ(stopped.body,
              R"({"stopped":"hog","reason":"memory","message":"hog used more than its 16 MiB of memory"})");
    for (const Frame& frame : host.skipped())
      EXPECT_FALSE(frame.is_plugin_message("hog") && frame.message()["method"].raw() == R"("host/log")")
          << timer << "\n"
          << frame.body;
  }
}

// A message too large for a frame is refused in the plugin's own turn, where it can hear it; the
// writer goes on serving every plugin.
TEST(HostilePlugins, AMessageTooLargeForAFrameIsRefusedAndTheOthersGoOn) {
  TestHost host;
  answer_subscriptions(host);
  load_and_wait(host, PluginLoad{.name = "steady", .files = {{"main.js", "export function activate() {}"}}});
  load_and_wait(
      host,
      PluginLoad{
          .name = "loud",
          .files = {{"main.js",
                     "export function activate(api) { api.on('shout', () => {"
                     " try { console.log('x'.repeat(64 * 1024 * 1024)); } catch (e) { console.log('refused', e.name); }"
                     " }); }"}},
          .limits = std::pair<std::uint64_t, std::uint64_t>{1024, 60000}});
  host.notify("loud", "host/event", R"({"event":"shout"})");
  EXPECT_EQ(host.next_call("loud", "host/log")["params"]["message"].raw(), R"("refused RangeError")");
  auto id = host.request("steady", "initialize");
  EXPECT_EQ(host.answer("steady", id).raw(), R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})");
  auto again = host.request("loud", "initialize");
  EXPECT_EQ(host.answer("loud", again).raw(), R"({"jsonrpc":"2.0","id":)" + std::to_string(again) + R"(,"result":{}})");
}

}  // namespace
}  // namespace quorvalent::testing
