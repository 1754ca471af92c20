// The group's routing, its plugin threads and its ending, with scripted runtimes in place of the
// engine and test frames in place of JSON ones.
#include "supervisor/group.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>

#include "channel/bodies.hpp"
#include "json/writer.hpp"
#include "supervisor/group_harness.hpp"

namespace quorvalent::supervisor::testing {
namespace {

using Bodies = std::vector<std::string>;

// A null `error` gives the success form of the loaded frame; any other pointer becomes the error
// text that loaded_body puts in the frame.
std::string loaded(const std::string& name, const char* error = nullptr) {
  return channel::loaded_body(name, error ? std::optional<std::string>(error) : std::nullopt);
}
// Builds the echo frame by plain concatenation, so `word` must need no JSON escaping. The words
// these tests send are plain letters, digits, spaces and hyphens.
std::string said(const std::string& name, const std::string& word) {
  return R"({"plugin":")" + name + R"(","message":")" + word + R"("})";
}
// Unlike said(), the message goes through json::quote, so any text the group reports comes out
// escaped the same way the group escapes it.
std::string stopped(const std::string& name, const char* reason, const std::string& message) {
  return R"({"stopped":")" + name + R"(","reason":")" + reason + R"(","message":)" + json::quote(message) + "}";
}

// The frames about one plugin, in the order they were written.
Bodies about(const Bodies& bodies, const std::string& name) {
  // Keeps only the frames with a string value exactly equal to `name`, whatever the key. For "a",
  // both {"loaded":"a"} and {"plugin":"a",...} match, but {"plugin":"ab",...} does not, because
  // the closing quote is part of the pattern.
  Bodies out;
  for (const auto& body : bodies) {
    if (body.find(R"(":")" + name + R"(")") != std::string::npos) out.push_back(body);
  }
  return out;
}

// The three journal entries and the unloading echo come from finish(): ending the input unloads
// every plugin before the run returns.
TEST(Group, SaysHelloFirstThenLoadsAndAnswersAndUnloadsAtTheEnd) {
  GroupRun run;
  run.input().frame("load a");
  run.input().frame("to a \"ping\"");
  ASSERT_TRUE(run.output().wait_for_body(said("a", "ping")));
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(run.output().bodies(), (Bodies{hello(), loaded("a"), said("a", "ping"), said("a", "unloading false")}));
  EXPECT_EQ(run.journal().events(), (Bodies{"a#1 created", "a#1 load main.js", "a#1 unload false"}));
  EXPECT_TRUE(run.errors().empty());
}

// None of these frames names a plugin with a thread, and the state frame has no loaded plugin to
// reach. So the output holds only Hello, and the runtimes were never asked to do anything.
TEST(Group, FramesForPluginsNeverLoadedAreDroppedWithoutAWord) {
  GroupRun run;
  run.input().frame("to ghost \"ping\"");
  run.input().frame("unload ghost");
  run.input().frame("reload ghost");
  run.input().frame("state {\"x\":1}");
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(run.output().bodies(), Bodies{hello()});
  EXPECT_TRUE(run.journal().events().empty());
  EXPECT_TRUE(run.errors().empty());
}

// The calls each runtime saw, in its own order, without the runtime's number: two plugin threads
// may create their runtimes in either order, so only the set of these histories is fixed.
std::multiset<Bodies> histories(const Bodies& events) {
  // Everything before the first space is the runtime's tag. For "a#2 load main.js", the tag is
  // "a#2" and the history gets "load main.js".
  std::map<std::string, Bodies> by_runtime;
  for (const auto& event : events) {
    const auto space = event.find(' ');
    by_runtime[event.substr(0, space)].push_back(event.substr(space + 1));
  }
  // A multiset, because two runtimes can have identical histories, and both must be counted.
  std::multiset<Bodies> result;
  for (auto& [tag, history] : by_runtime) result.insert(std::move(history));
  return result;
}

TEST(Group, LoadsGoToTheRunningThreadUntilAnUnloadForGood) {
  // Each case: the frames after a first "load a", and what each runtime was asked to do.
  const struct {
    const char* what;
    Bodies frames;
    std::multiset<Bodies> histories;
  } cases[] = {
      {"a second load reloads in the same runtime",
       {"load a second.js"},
       {{"created", "load main.js", "load second.js", "unload false"}}},
      {"an unload for a reload keeps the thread for the next load",
       {"reload a", "load a second.js"},
       {{"created", "load main.js", "unload true", "load second.js", "unload false"}}},
      {"an unload for good ends the thread; the next load starts a new one",
       {"unload a", "load a second.js"},
       {{"created", "load main.js", "unload false"}, {"created", "load second.js", "unload false"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    GroupRun run;
    run.input().frame("load a");
    for (const auto& frame : c.frames) run.input().frame(frame);
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(histories(run.journal().events()), c.histories);
    const auto bodies = run.output().bodies();
    EXPECT_EQ(std::count(bodies.begin(), bodies.end(), loaded("a")), 2);
  }
}

// The failed entry still gets a loaded frame, carrying the error. The echo and the later
// successful load show that the same thread kept serving the plugin.
TEST(Group, AFailedLoadIsReportedAndTheThreadGoesOn) {
  GroupRun run;
  run.input().frame("load a fail.js");
  run.input().frame("to a \"still-here\"");
  run.input().frame("load a main.js");
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(run.output().bodies(), (Bodies{hello(), loaded("a", "the entry failed"), said("a", "still-here"),
                                           loaded("a"), said("a", "unloading false")}));
}

TEST(Group, ARuntimeThatCannotBeCreatedGivesALoadedFrameAndNoThread) {
  GroupRun run;
  const std::string error = "the JavaScript runtime cannot start: out of memory";
  run.input().frame("load no-runtime");
  // Waiting here orders things. The thread has already given up before the next two frames are
  // read, so the "to" frame finds no plugin and is dropped without an echo, and the load starts a
  // new thread that fails the same way.
  ASSERT_TRUE(run.output().wait_for_body(loaded("no-runtime", error.c_str())));
  // The thread has ended by the time the host hears of it: these reach a fresh thread.
  run.input().frame("to no-runtime \"ping\"");
  run.input().frame("load no-runtime");
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(run.output().bodies(),
            (Bodies{hello(), loaded("no-runtime", error.c_str()), loaded("no-runtime", error.c_str())}));
}

TEST(Group, APluginThatStoppedItselfIsReportedAndForgottenAtTheNextMessage) {
  const struct {
    const char* word;
    const char* reason;
    const char* text;
  } cases[] = {
      {"stop-memory", "memory", "used more than its 1 MiB of memory"},
      {"stop-busy", "busy", "ran JavaScript for more than 5 ms without a break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    GroupRun run;
    run.input().frame("load a");
    run.input().frame(std::string("to a \"") + c.word + "\"");
    // This wait makes the stop visible to the group before "lost" is read. Without it, "lost"
    // might reach the runtime while it was still running.
    ASSERT_TRUE(run.output().wait_for_body(stopped("a", c.reason, c.text)));
    run.input().frame("to a \"lost\"");  // the send fails and the entry goes
    run.input().frame("load a");         // so this starts a fresh thread
    run.input().frame("to a \"ping\"");
    ASSERT_TRUE(run.finish());
    EXPECT_EQ(run.output().bodies(), (Bodies{hello(), loaded("a"), stopped("a", c.reason, c.text), loaded("a"),
                                             said("a", "ping"), said("a", "unloading false")}));
    // A stopped runtime is not unloaded.
    EXPECT_EQ(run.journal().events(),
              (Bodies{"a#1 created", "a#1 load main.js", "a#2 created", "a#2 load main.js", "a#2 unload false"}));
  }
}

TEST(Group, ACrashInOnePluginThreadIsContainedAndReported) {
  const struct {
    const char* plugin;
    const char* word;
    const char* message;
  } cases[] = {
      {"a", "throw", "a crashed: the scripted runtime threw"},
      {"a", "throw-opaque", "a crashed: the runtime panicked"},
      {"a", "bad-alloc", "a crashed: std::bad_alloc"},
      {"throws-on-create", nullptr, "throws-on-create crashed: creation threw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    GroupRun run;
    run.input().frame("load other");
    run.input().frame(std::string("load ") + c.plugin);
    if (c.word) run.input().frame(std::string("to ") + c.plugin + " \"" + c.word + "\"");
    ASSERT_TRUE(run.output().wait_for_body(stopped(c.plugin, "crashed", c.message)));
    // A second plugin that keeps echoing after the crash shows the failure stayed inside the one
    // thread.
    run.input().frame("to other \"still-answering\"");
    ASSERT_TRUE(run.output().wait_for_body(said("other", "still-answering")));
    ASSERT_TRUE(run.finish());
    Bodies expected;
    if (c.word) expected.push_back(loaded(c.plugin));
    expected.push_back(stopped(c.plugin, "crashed", c.message));
    // about() leaves out the frames of "other", so only the crashed plugin's frames are compared.
    EXPECT_EQ(about(run.output().bodies(), c.plugin), expected);
  }
}

// The refusal is reported in a loaded frame and creates no runtime. The later "to other" is
// dropped because no thread exists for it.
TEST(Group, ARestrictedGroupRefusesOtherPlugins) {
  GroupRun run(std::string("only"));
  run.input().frame("load other");
  run.input().frame("load only");
  run.input().frame("to other \"ping\"");
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(run.output().bodies(), (Bodies{hello(), loaded("other", "this helper runs only the plugin only"),
                                           loaded("only"), said("only", "unloading false")}));
  EXPECT_EQ(run.journal().events(), (Bodies{"only#1 created", "only#1 load main.js", "only#1 unload false"}));
}

// c was unloaded for good before the state arrived, so only a and b receive it.
TEST(Group, AppStateGoesToEveryLoadedPluginOnly) {
  GroupRun run;
  run.input().frame("load a");
  run.input().frame("load b");
  run.input().frame("load c");
  run.input().frame("unload c");
  run.input().frame("state {\"theme\":\"dark\"}");
  ASSERT_TRUE(run.finish());
  const auto events = run.journal().events();
  Bodies states;
  for (const auto& event : events) {
    // Runtimes are numbered as their threads create them, in no fixed order: keep the name only.
    if (auto at = event.find(" app_state "); at != std::string::npos)
      states.push_back(event.substr(0, event.find('#')) + event.substr(at));
  }
  std::sort(states.begin(), states.end());
  EXPECT_EQ(states, (Bodies{R"(a app_state {"theme":"dark"})", R"(b app_state {"theme":"dark"})"}));
}

// wait() is used, not finish(), because the shutdown frame itself ends the run. Six bodies: Hello,
// two loaded frames, the "before" echo and two unloading echoes, with nothing from the unread
// "after".
TEST(Group, AShutdownEndsEveryPluginThenTheWriterThenTheRun) {
  GroupRun run;
  run.input().frame("load a");
  run.input().frame("load b");
  run.input().frame("to a \"before\"");
  run.input().frame("shutdown");
  run.input().frame("to a \"after\"");  // never read
  ASSERT_TRUE(run.wait());
  const auto bodies = run.output().bodies();
  EXPECT_EQ(about(bodies, "a"), (Bodies{loaded("a"), said("a", "before"), said("a", "unloading false")}));
  EXPECT_EQ(about(bodies, "b"), (Bodies{loaded("b"), said("b", "unloading false")}));
  EXPECT_EQ(bodies.front(), hello());
  EXPECT_EQ(bodies.size(), 6u);
}

// No frame follows "timer". The "tick" can only come from the group running the runtime when the 5
// ms deadline passes.
TEST(Group, ADeadlineWithoutMessagesTicksTheRuntime) {
  GroupRun run;
  run.input().frame("load a");
  run.input().frame("to a \"timer\"");
  ASSERT_TRUE(run.output().wait_for_body(said("a", "tick")));
  ASSERT_TRUE(run.finish());
}

TEST(Group, PluginThreadsAreNamedAndHaveTheirStack) {
  GroupRun run;
  run.input().frame("load a");
  run.input().frame("load a-rather-long-name");
  run.input().frame("to a \"thread\"");
  run.input().frame("to a-rather-long-name \"thread\"");
  // With the default stack size, the runtime reports 8388608 bytes, which is 8 MiB.
  ASSERT_TRUE(run.output().wait_for_body(said("a", "plugin a 8388608")));
#ifdef _WIN32
  // A thread's description has no length limit.
  ASSERT_TRUE(run.output().wait_for_body(said("a-rather-long-name", "plugin a-rather-long-name 8388608")));
#else
  // The system keeps 15 bytes of a thread's name.
  ASSERT_TRUE(run.output().wait_for_body(said("a-rather-long-name", "plugin a-rather 8388608")));
#endif
  // On the non-Windows branch, "plugin a-rather" is 7 bytes of "plugin " plus 8 bytes of the name:
  // 15 in all.
  ASSERT_TRUE(run.finish());
}

TEST(Group, AThreadTheSystemRefusesIsReportedInTheLoadedFrame) {
  // A stack of 2^62 bytes is more than any system will grant, so starting the plugin thread fails.
  GroupRun run(std::nullopt, std::size_t{1} << 62);
  run.input().frame("load a");
  ASSERT_TRUE(run.finish());
  const auto bodies = run.output().bodies();
  ASSERT_EQ(bodies.size(), 2u);
  // Only the prefix is checked, since the rest of the text comes from the system's error. The
  // empty journal shows that no runtime was created.
  EXPECT_EQ(bodies[1].rfind(R"({"loaded":"a","error":"cannot start a thread for the plugin: )", 0), 0u) << bodies[1];
  EXPECT_TRUE(run.journal().events().empty());
}

TEST(Group, AFrameThatCannotBeClassifiedCostsOnlyThatFrame) {
  GroupRun run;
  run.input().frame("nonsense");
  run.input().frame("load a");
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(run.errors(), Bodies{"a frame of unknown shape"});
  EXPECT_EQ(run.output().bodies(), (Bodies{hello(), loaded("a"), said("a", "unloading false")}));
}

// The two extra bytes, followed by the end of the input, make the read fail. Plugin a is still
// unloaded, and its echo written, before finish() returns the read error.
TEST(Group, AReadFailureEndsTheRunAfterTheEndingSequence) {
  GroupRun run;
  run.input().frame("load a");
  run.input().bytes(std::string("\x05\x00", 2));
  auto outcome = run.finish();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "unexpected end of input");
  EXPECT_EQ(run.output().bodies(), (Bodies{hello(), loaded("a"), said("a", "unloading false")}));
}

TEST(Group, AFailedWriteEndsTheWriterWhileTheGroupReadsOn) {
  GroupRun run;
  // Writes are counted from 0. Hello is 0 and a's loaded frame is 1, so the "ping" echo at index 2
  // is the first write to fail.
  run.output().fail_from(2);
  run.input().frame("load a");
  run.input().frame("to a \"ping\"");
  const std::string error = "cannot write to the host: Broken pipe";
  ASSERT_TRUE(run.wait_for_error(error));
  run.input().frame("to a \"after\"");
  run.input().frame("load b");
  run.input().frame("nonsense");  // still read and refused: the group goes on
  ASSERT_TRUE(run.finish());
  // After the failed write nothing more is written, not even the unloading echoes. Yet the group
  // still refuses "nonsense" and loads b, as its journal number 2 shows.
  EXPECT_EQ(run.output().bodies(), (Bodies{hello(), loaded("a")}));
  EXPECT_EQ(run.errors(), (Bodies{error, "a frame of unknown shape"}));
  // Every plugin still ran to the end.
  EXPECT_TRUE(run.journal().wait_for("b#2 unload false"));
}

// A body too large for a frame is the sending plugin's fault, not the channel's: it is dropped
// with a line, and every frame before and after it is written.
TEST(Group, ABodyOverTheFrameLimitIsDroppedAndTheWriterGoesOn) {
  // The scripted runtime's "huge" message is a JSON string of 64 MiB of characters.
  const std::size_t huge_body = channel::plugin_message_body("a", "").size() + channel::kMaxFrameBytes + 2;
  GroupRun run;
  run.input().frame("load a");
  run.input().frame("to a \"before\"");
  run.input().frame("to a \"huge\"");
  run.input().frame("to a \"after\"");
  // Getting "after" shows that the writer went on past the dropped frame instead of ending.
  ASSERT_TRUE(run.output().wait_for_body(said("a", "after")));
  ASSERT_TRUE(run.finish());
  EXPECT_EQ(run.output().bodies(),
            (Bodies{hello(), loaded("a"), said("a", "before"), said("a", "after"), said("a", "unloading false")}));
  // The error line names the full size of the dropped body: the envelope of an empty plugin
  // message plus the length of the huge string.
  EXPECT_EQ(run.errors(), (Bodies{"a frame was dropped: a frame of " + std::to_string(huge_body) +
                                  " bytes is over the 64 MiB limit"}));
}

}  // namespace
}  // namespace quorvalent::supervisor::testing
