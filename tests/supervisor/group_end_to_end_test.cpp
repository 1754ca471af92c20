// The plugin group as the host sees it, through the built binary, with a small test prelude.
#include <gtest/gtest.h>

#include <thread>

#include "supervisor/group_test_prelude.hpp"
#include "support/frame_bytes.hpp"
#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

using namespace std::chrono_literals;

// By default the built host runs the group named official. The prelude variable is always
// appended, even when the caller passes its own environment.
TestHost::Options group(std::vector<std::string> env = {}, std::vector<std::string> args = {"--group", "official"}) {
  TestHost::Options options;
  options.args = std::move(args);
  options.env = std::move(env);
  options.env.push_back("QPH_TEST_PRELUDE=" + group_test_prelude);
  return options;
}

// Judging by the expected stop messages, the first limit is memory in MiB and the second busy time
// in ms: {16, 10000} stops at 16 MiB, and {256, 100} stops after 100 ms.
PluginLoad plugin(std::string name, std::optional<std::pair<std::uint64_t, std::uint64_t>> limits = std::nullopt) {
  return PluginLoad{
      .name = std::move(name), .files = {{"main.js", "export function activate(api) {}"}}, .limits = limits};
}

// The prelude's answer to initialize. loads is the runtime's own count of the loads it has seen,
// so 2 means the same thread and runtime took a second load.
std::string initialized(std::int64_t id, const std::string& name, int loads) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"plugin":")" + name + R"(","loads":)" +
         std::to_string(loads) + R"(,"activated":true}})";
}

// Sent from inside the runtime when its plugin is unloaded. reloading tells an unload in place
// from an unload for good.
std::string unloaded(bool reloading) {
  return std::string(R"({"jsonrpc":"2.0","method":"test/unloaded","params":{"reloading":)") +
         (reloading ? "true" : "false") + "}}";
}

TEST(GroupEndToEnd, LoadAskAndEnd) {
  TestHost host(group());
  host.load(plugin("a"));
  host.expect_loaded("a");
  // request returns the id it sent, and the answer has to echo it.
  auto id = host.request("a", "initialize");
  EXPECT_EQ(host.expect_message("a").raw(), initialized(id, "a", 1));
  // Closing the input ends the group, which unloads each plugin before it exits with status 0.
  host.close_input();
  EXPECT_EQ(host.expect_message("a").raw(), unloaded(false));
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_TRUE(host.drain().empty());
}

TEST(GroupEndToEnd, ExitsAndTheirStatus) {
  const struct {
    const char* what;
    std::string input;
    int status;
    const char* error;
  } cases[] = {
      {"closing the input", "", 0, nullptr},
      {"a shutdown frame, and nothing read after it",
       std::string("\x16\0\0\0", 4) + R"({"control":"shutdown"})" + "\x02", 0, nullptr},
      {"a prefix cut short", std::string("\x05\x00", 2), 74, "quorvalent-plugin-host: unexpected end of input\n"},
      {"a frame over the limit", std::string("\x01\x00\x00\x04", 4), 74,
       "quorvalent-plugin-host: a frame of 67108865 bytes is over the 64 MiB limit\n"},
  };
  // Shutdown case: the prefix 0x16 is 22, the length of {"control":"shutdown"}, and the extra byte
  // after that frame is never read, so it cannot cause an error. Over-limit case: the prefix 01 00
  // 00 04, read little-endian, is 67108865, one byte over 64 MiB.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost host(group());
    host.load(plugin("a"));
    host.expect_loaded("a");
    host.send_bytes(c.input);
    host.close_input();
    // Whatever ended the run, every plugin was unloaded first.
    EXPECT_EQ(host.expect_message("a").raw(), unloaded(false));
    // The host exits only after the unload notice, so the notice is read before the exit status.
    EXPECT_EQ(host.wait_exit(), c.status);
    if (c.error) {
      EXPECT_NE(host.error_text().find(c.error), std::string::npos) << host.error_text();
    }
  }
}

// With no plugin loaded, requests, both kinds of unload and app state must produce no frame at
// all, and no error line may name the plugin.
TEST(GroupEndToEnd, FramesForPluginsNeverLoadedAreDroppedWithoutAWord) {
  TestHost host(group());
  host.request("ghost", "initialize");
  host.unload("ghost");
  host.unload("ghost", true);
  host.app_state(R"({"x":1})");
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_TRUE(host.drain().empty());
  EXPECT_EQ(host.error_text().find("ghost"), std::string::npos) << host.error_text();
}

TEST(GroupEndToEnd, LoadsReachTheRunningThreadUntilAnUnloadForGood) {
  // The runtime counts the loads it saw: a count of 2 means the same thread and runtime.
  const struct {
    const char* what;
    std::function<void(TestHost&)> between;
    int loads;
  } cases[] = {
      {"a second load reloads in place", [](TestHost& host) { host.load(plugin("a")); }, 2},
      {"an unload for a reload keeps the thread",
       [](TestHost& host) {
         host.unload("a", true);
         EXPECT_EQ(host.expect_message("a").raw(), unloaded(true));
         host.load(plugin("a"));
       },
       2},
      {"an unload for good ends the thread",
       [](TestHost& host) {
         host.unload("a");
         EXPECT_EQ(host.expect_message("a").raw(), unloaded(false));
         host.load(plugin("a"));
       },
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost host(group());
    host.load(plugin("a"));
    host.expect_loaded("a");
    // Runs between the first load and the load whose report is checked below.
    c.between(host);
    // A reload in place unloads the old code first, inside the runtime.
    Frame frame = host.next();
    if (frame.is_plugin_message("a")) {
      EXPECT_EQ(frame.message().raw(), unloaded(true));
      frame = host.next();
    }
    // The load report is a bare frame, not a plugin message, so its whole body is compared.
    EXPECT_EQ(frame.body, R"({"loaded":"a","error":null})");
    auto id = host.request("a", "initialize");
    EXPECT_EQ(host.expect_message("a").raw(), initialized(id, "a", c.loads));
  }
}

TEST(GroupEndToEnd, AFailedLoadIsReportedAndTheThreadGoesOn) {
  TestHost host(group());
  PluginLoad broken = plugin("a");
  // The unbalanced source fails to parse, so the load report carries the error as a string instead
  // of null.
  broken.files = {{"main.js", "export function activate( {"}};
  host.load(broken);
  Frame frame = host.next();
  EXPECT_EQ(frame.json["loaded"].str(), "a");
  EXPECT_EQ(frame.json["error"].type(), Json::Type::string) << frame.body;
  host.load(plugin("a"));
  // The same runtime takes the load as a reload.
  EXPECT_EQ(host.expect_message("a").raw(), unloaded(true));
  host.expect_loaded("a");
  auto id = host.request("a", "initialize");
  // The count of 2 shows that the failed load was counted by the same runtime, which took the
  // second load as a reload.
  EXPECT_EQ(host.expect_message("a").raw(), initialized(id, "a", 2));
}

TEST(GroupEndToEnd, APluginStoppedOnALimitIsReportedAndAFreshThreadTakesTheNextLoad) {
  const struct {
    const char* what;
    std::pair<std::uint64_t, std::uint64_t> limits;
    const char* code;
    const char* reason;
    const char* message;
  } cases[] = {
      {"an endless loop", {256, 100}, "for (;;) {}", "busy", "a ran JavaScript for more than 100 ms without a break"},
      {"a plugin that allocates without end",
       {16, 10000},
       "const all = []; for (;;) all.push(new Array(4096).fill(1));",
       "memory",
       "a used more than its 16 MiB of memory"},
  };
  // Both cases load a second plugin, b, into the same group, to check that stopping a does not
  // disturb it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost host(group());
    host.load(plugin("a", c.limits));
    host.expect_loaded("a");
    host.load(plugin("b"));
    host.expect_loaded("b");
    host.request("a", "test/eval", std::string(R"({"code":")") + c.code + "\"}");
    host.expect_stopped("a", c.reason, c.message);
    // The other plugin goes on.
    auto id = host.request("b", "initialize");
    EXPECT_EQ(host.expect_message("b").raw(), initialized(id, "b", 1));
    // The message is dropped with the entry, and the next load starts afresh.
    host.request("a", "initialize");
    host.load(plugin("a"));
    host.expect_loaded("a");
    id = host.request("a", "initialize");
    EXPECT_EQ(host.expect_message("a").raw(), initialized(id, "a", 1));
  }
}

TEST(GroupEndToEnd, ACrashInAPluginThreadIsContainedAndReported) {
  const struct {
    const char* fault;
    bool loaded;
    const char* message;
  } cases[] = {
      {"QPH_TEST_FAULT=crasher:message:exception", true, "crasher crashed: a fault provoked by a test"},
      {"QPH_TEST_FAULT=crasher:message:bad-alloc", true, "crasher crashed: std::bad_alloc"},
      {"QPH_TEST_FAULT=crasher:load:opaque", false, "crasher crashed: the runtime panicked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fault);
    // The fault variable is added to the environment, after which the prelude is appended.
    TestHost host(group({c.fault}));
    host.load(plugin("other"));
    host.expect_loaded("other");
    host.load(plugin("crasher"));
    // A fault at load time gives no load report: the stop report follows the load directly.
    if (c.loaded) {
      host.expect_loaded("crasher");
      host.request("crasher", "initialize");
    }
    host.expect_stopped("crasher", "crashed", c.message);
    auto id = host.request("other", "initialize");
    EXPECT_EQ(host.expect_message("other").raw(), initialized(id, "other", 1));
    // After the crash, closing the input unloads only the surviving plugin, and the group still
    // exits 0.
    host.close_input();
    EXPECT_EQ(host.expect_message("other").raw(), unloaded(false));
    EXPECT_EQ(host.wait_exit(), 0);
  }
}

TEST(GroupEndToEnd, ARestrictedGroupRunsOnlyItsPlugin) {
  TestHost host(group({}, {"--group", "plugin", "--plugin", "only"}));
  host.load(plugin("other"));
  // A load for any other plugin is reported with this error. A later load of the plugin the group
  // is restricted to still succeeds.
  host.expect_loaded("other", "this helper runs only the plugin only");
  host.request("other", "initialize");
  host.load(plugin("only"));
  host.expect_loaded("only");
}

TEST(GroupEndToEnd, AppStateReachesEveryLoadedPlugin) {
  TestHost host(group());
  host.app_state(R"({"alone":true})");  // no plugin yet: nothing happens
  host.load(plugin("a"));
  host.expect_loaded("a");
  host.load(plugin("b"));
  host.expect_loaded("b");
  host.app_state(R"({"theme":"dark"})");
  const std::string announced = R"({"jsonrpc":"2.0","method":"test/app_state","params":{"state":{"theme":"dark"}}})";
  std::vector<std::string> bodies;
  // Each plugin is sent the state, but the two frames can arrive in either order, so they are
  // sorted before the comparison.
  for (int i = 0; i < 2; ++i) bodies.push_back(host.next().body);
  std::sort(bodies.begin(), bodies.end());
  EXPECT_EQ(bodies, (std::vector<std::string>{plugin_frame("a", announced), plugin_frame("b", announced)}));
}

// An answer too large for a frame is refused in the plugin's own turn, which fails as any turn
// that throws; the writer and the group go on.
TEST(GroupEndToEnd, AnAnswerTooLargeForAFrameIsRefusedAndTheGroupGoesOn) {
  TestHost host(group());
  // With 1024 MiB and 600000 ms, neither limit stops the 64 MiB string before the send refuses it.
  host.load(plugin("a", std::pair<std::uint64_t, std::uint64_t>{1024, 600000}));
  host.expect_loaded("a");
  host.request("a", "test/eval", R"js({"code":"'x'.repeat(64 * 1024 * 1024)"})js");
  // The refusal comes back as a log message from the plugin.
  const std::string log = host.expect_message("a")["params"]["message"].str();
  EXPECT_NE(log.find("a message is too large to send: the most is "), std::string::npos) << log;
  const auto id = host.request("a", "initialize");
  EXPECT_EQ(host.expect_message("a").raw(), initialized(id, "a", 1));
  host.load(plugin("b"));
  host.expect_loaded("b");
  host.close_input();
  EXPECT_EQ(host.wait_exit(), 0);
}

TEST(GroupEndToEnd, AHostThatStopsReadingForAWhileLosesNothing) {
  TestHost host(group());
  host.load(plugin("a"));
  host.expect_loaded("a");
  // While reading is paused, the group's output piles up unread.
  host.pause_reading();
  // Far more than a pipe holds, while the host reads nothing.
  host.request(
      "a", "test/eval",
      R"js({"code":"for (let i = 0; i < 20000; i++) send({jsonrpc: '2.0', method: 'test/n', params: {i, pad: 'x'.repeat(100)}})"})js");
  host.load(plugin("b"));
  auto id = host.request("b", "initialize");
  // The pause gives the group time to fill the pipe and block before reading starts again.
  std::this_thread::sleep_for(300ms);
  host.resume_reading();
  int next_a = 0;
  bool b_loaded = false, b_answered = false;
  // b's frames may fall between a's. b's answer must still come after b's load report, and a's
  // messages must arrive in order, from 0 to 19999.
  while (next_a < 20000 || !b_answered) {
    Frame frame = host.next();
    if (frame.body == R"({"loaded":"b","error":null})") {
      b_loaded = true;
    } else if (frame.is_plugin_message("b")) {
      EXPECT_TRUE(b_loaded);
      EXPECT_EQ(frame.message().raw(), initialized(id, "b", 1));
      b_answered = true;
    } else {
      ASSERT_TRUE(frame.is_plugin_message("a")) << frame.body;
      ASSERT_EQ(frame.message()["params"]["i"].integer(), next_a) << frame.body;
      ++next_a;
    }
  }
  // The eval request was the host's first, so its answer, id 1, comes only after all 20000 sends.
  EXPECT_EQ(host.expect_message("a").raw(), R"({"jsonrpc":"2.0","id":1,"result":null})");
}

// Many plugins, many messages: every answer arrives, in order within each plugin, while one
// plugin loops and one bloats in the same group.
TEST(GroupEndToEnd, ThirtyTwoPluginsTenThousandRequestsEachInterleaved) {
  constexpr int kPlugins = 32;
  constexpr int kEach = 10000;
  TestHost host(group());
  // Loads are sent without waiting for their reports. The loop below counts the reports: 32 for
  // the p plugins and 2 more.
  for (int p = 0; p < kPlugins; ++p) host.load(plugin("p" + std::to_string(p)));
  host.load(plugin("looping", std::pair<std::uint64_t, std::uint64_t>{256, 200}));
  host.load(plugin("bloating", std::pair<std::uint64_t, std::uint64_t>{16, 10000}));
  // A separate writer thread keeps sending while this thread reads, so that neither side stalls on
  // a full pipe.
  std::thread writer([&host] {
    std::string burst;
    for (int i = 1; i <= kEach; ++i) {
      for (int p = 0; p < kPlugins; ++p) {
        burst += framed(plugin_frame("p" + std::to_string(p),
                                     R"({"jsonrpc":"2.0","id":)" + std::to_string(i) + R"(,"method":"initialize"})"));
      }
      // Halfway through, the burst so far is sent, followed by the endless loop and the endless
      // allocation, so both stops land among the initialize traffic.
      if (i == kEach / 2) {
        host.send_bytes(burst);
        burst.clear();
        host.request("looping", "test/eval", R"({"code":"for (;;) {}"})");
        host.request("bloating", "test/eval",
                     R"({"code":"const all = []; for (;;) all.push(new Array(4096).fill(1));"})");
      }
    }
    host.send_bytes(burst);
  });
  // Next expected id per plugin. The ids run from 1 to kEach.
  std::vector<int> next(kPlugins, 1);
  int answers = 0, loaded = 0, unloads = 0;
  bool looping_stopped = false, bloating_stopped = false, input_closed = false;
  // The loop ends only with every answer, all 34 load reports, one unload notice from each p
  // plugin and both stop reports. looping and bloating are stopped, so they send no unload notice.
  while (answers < kPlugins * kEach || loaded < kPlugins + 2 || unloads < kPlugins || !looping_stopped ||
         !bloating_stopped) {
    // The input ends once every request is answered: ending the group cuts the turns that run
    // then, and a plugin whose turn was cut answers nothing more.
    if (answers == kPlugins * kEach && !input_closed) {
      writer.join();
      host.close_input();
      input_closed = true;
    }
    Frame frame = host.next();
    if (frame.json.has("loaded")) {
      EXPECT_TRUE(frame.json["error"].is_null()) << frame.body;
      ++loaded;
    } else if (frame.json.has("stopped")) {
      const auto& name = frame.json["stopped"].str();
      if (name == "looping") {
        EXPECT_EQ(
            frame.body,
            R"({"stopped":"looping","reason":"busy","message":"looping ran JavaScript for more than 200 ms without a break"})");
        looping_stopped = true;
      } else {
        EXPECT_EQ(
            frame.body,
            R"({"stopped":"bloating","reason":"memory","message":"bloating used more than its 16 MiB of memory"})");
        bloating_stopped = true;
      }
    } else if (frame.message().has("method")) {
      EXPECT_EQ(frame.message().raw(), unloaded(false));
      ++unloads;
    } else {
      const std::string& name = frame.json["plugin"].str();
      // The answering plugins are named p0 to p31, so the digits after p give the index.
      const int p = std::stoi(name.substr(1));
      ASSERT_EQ(frame.message()["id"].integer(), next[static_cast<std::size_t>(p)]) << frame.body;
      ++next[static_cast<std::size_t>(p)];
      ++answers;
    }
  }
  // The writer is usually joined already, when the input was closed. It is joined here only if it
  // was not.
  if (writer.joinable()) writer.join();
  EXPECT_EQ(host.wait_exit(), 0);
  EXPECT_TRUE(host.drain().empty());
}

}  // namespace
}  // namespace quorvalent::testing
