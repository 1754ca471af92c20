// The faults tests provoke inside a plugin thread, and how the thread contains them.
#include "supervisor/test_hooks.hpp"

#include <gtest/gtest.h>

#include <deque>

#include "supervisor/group_harness.hpp"
#include "supervisor/plugin_thread.hpp"

namespace quorvalent::supervisor::testing {
namespace {

TEST(TestHooks, DescriptionsAreReadFromTheRight) {
  // The description is split from the right: the last two fields are the phase and the kind, so
  // the plugin name keeps its colon, as in "with:colon".
  auto fault = parse_test_fault("with:colon:message:bad-alloc");
  ASSERT_TRUE(fault);
  EXPECT_EQ(fault->plugin, "with:colon");
  EXPECT_EQ(fault->when, "message");
  EXPECT_EQ(fault->kind, "bad-alloc");
  // Empty text, too few fields, the phase "later" and "a:load:segfault" all yield no fault.
  for (const char* malformed : {"", "a", "a:message", "a:later:exception", "a:load:segfault"})
    EXPECT_FALSE(parse_test_fault(malformed)) << malformed;
}

// Runs one plugin thread for "a" with a message and a shutdown queued, and gives its frames.
std::vector<std::string> frames_of_faulty_thread(const std::string& description) {
  ScriptedRuntimes runtimes;
  // Wraps the scripted runtimes' factory so the parsed fault fires in its phase for its plugin.
  RuntimeFactory factory = with_test_fault(runtimes.factory(), *parse_test_fault(description));
  auto [inbox, receiving_end] = make_queue<ToHelper>();
  OutputLanes lanes;
  (void)inbox.send(to_helper::Message{"\"ping\""});
  (void)inbox.send(to_helper::Shutdown{});
  channel::LoadSpec spec;
  spec.plugin = "a";
  spec.entry = "main.js";
  run_plugin_thread(spec, std::move(receiving_end), lanes.open_lane(), factory);
  // The thread has returned, so the lanes are finished before their frames are drained into taken.
  lanes.finish();
  std::deque<std::string> taken;
  // take does all the work, so the loop body is empty.
  while (lanes.take(taken)) {
  }
  return {taken.begin(), taken.end()};
}

TEST(TestHooks, EveryProvokedFaultEndsOnlyItsThreadWithAStoppedFrame) {
  const std::string loaded = R"({"loaded":"a","error":null})";
  // A fault at create or load leaves only the stopped frame. A fault at message comes after the
  // loaded frame. A fault naming plugin "b" leaves thread "a" running normally.
  const struct {
    const char* description;
    std::vector<std::string> frames;
  } cases[] = {
      {"a:create:exception",
       {R"({"stopped":"a","reason":"crashed","message":"a crashed: a fault provoked by a test"})"}},
      {"a:load:opaque", {R"({"stopped":"a","reason":"crashed","message":"a crashed: the runtime panicked"})"}},
      {"a:message:bad-alloc", {loaded, R"({"stopped":"a","reason":"crashed","message":"a crashed: std::bad_alloc"})"}},
      {"b:message:exception",
       {loaded, R"({"plugin":"a","message":"ping"})", R"({"plugin":"a","message":"unloading false"})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(frames_of_faulty_thread(c.description), c.frames);
  }
}

}  // namespace
}  // namespace quorvalent::supervisor::testing
