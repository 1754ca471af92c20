// Many plugins and many frames through one group: nothing lost, nothing reordered within a
// plugin, and no deadlock when the host stops reading or the input ends in the middle.
#include <gtest/gtest.h>

#include <charconv>
#include <map>

#include "supervisor/group_harness.hpp"
#include "support/frame_bytes.hpp"

namespace quorvalent::supervisor::testing {
namespace {

constexpr int kPlugins = 32;
constexpr int kMessagesEach = 10000;

std::string plugin_name(int index) { return std::string("p").append(std::to_string(index)); }

// Frames that send every plugin its numbered messages, the plugins taking turns.
std::string interleaved_messages(int plugins, int each, int first = 0) {
  std::string bytes;
  for (int i = first; i < first + each; ++i) {
    for (int p = 0; p < plugins; ++p) {
      bytes += quorvalent::testing::framed("to " + plugin_name(p) + " \"" + std::to_string(i) + "\"");
    }
  }
  return bytes;
}

// The numbered answers of each plugin, in the order they were written.
std::map<std::string, std::vector<int>> numbered_answers(const std::vector<std::string>& bodies) {
  std::map<std::string, std::vector<int>> answers;
  const std::string plugin_key = R"({"plugin":")";
  for (const auto& body : bodies) {
    if (body.rfind(plugin_key, 0) != 0) continue;
    auto name_end = body.find('"', plugin_key.size());
    std::string name = body.substr(plugin_key.size(), name_end - plugin_key.size());
    auto value = body.find(R"("message":")") + 11;
    int number = 0;
    auto [end, error] = std::from_chars(body.data() + value, body.data() + body.size(), number);
    if (error == std::errc() && *end == '"') answers[name].push_back(number);
  }
  return answers;
}

void expect_every_answer_in_order(const std::map<std::string, std::vector<int>>& answers, int plugins, int each) {
  for (int p = 0; p < plugins; ++p) {
    auto found = answers.find(plugin_name(p));
    ASSERT_NE(found, answers.end()) << plugin_name(p);
    const auto& numbers = found->second;
    ASSERT_EQ(numbers.size(), static_cast<std::size_t>(each)) << plugin_name(p);
    for (int i = 0; i < each; ++i) ASSERT_EQ(numbers[static_cast<std::size_t>(i)], i) << plugin_name(p);
  }
}

TEST(GroupLoad, ThirtyTwoPluginsTenThousandMessagesEachInterleaved) {
  GroupRun run;
  for (int p = 0; p < kPlugins; ++p) run.input().frame("load " + plugin_name(p));
  // Two of them stop on their limits in the middle of the burst.
  run.input().bytes(interleaved_messages(kPlugins, kMessagesEach / 2));
  run.input().frame("to busy \"x\"");
  run.input().frame("load busy");
  run.input().frame("load bloat");
  run.input().frame("to busy \"stop-busy\"");
  run.input().frame("to bloat \"stop-memory\"");
  run.input().bytes(interleaved_messages(kPlugins, kMessagesEach / 2, kMessagesEach / 2));
  ASSERT_TRUE(run.finish());

  const auto bodies = run.output().bodies();
  expect_every_answer_in_order(numbered_answers(bodies), kPlugins, kMessagesEach);
  EXPECT_NE(
      std::find(bodies.begin(), bodies.end(),
                R"({"stopped":"busy","reason":"busy","message":"ran JavaScript for more than 5 ms without a break"})"),
      bodies.end());
  EXPECT_NE(std::find(bodies.begin(), bodies.end(),
                      R"({"stopped":"bloat","reason":"memory","message":"used more than its 1 MiB of memory"})"),
            bodies.end());
  // Hello, a loaded frame and an unloading message per plugin, the answers, two stops.
  EXPECT_EQ(bodies.size(), 1u + 2u * kPlugins + 2u + kPlugins * kMessagesEach + 2u);
}

TEST(GroupLoad, AHostThatStopsReadingForAWhileLosesNothing) {
  GroupRun run;
  for (int p = 0; p < 4; ++p) run.input().frame("load " + plugin_name(p));
  ASSERT_TRUE(run.output().wait_until([](const auto& bodies) { return bodies.size() == 5; }));
  run.output().hold(true);
  run.input().bytes(interleaved_messages(4, 5000));
  // The main thread keeps reading and the plugins keep answering while nothing is written.
  run.input().frame("load late");
  ASSERT_TRUE(run.journal().wait_for("late#5 load main.js"));
  run.output().hold(false);
  ASSERT_TRUE(run.finish());
  expect_every_answer_in_order(numbered_answers(run.output().bodies()), 4, 5000);
}

TEST(GroupLoad, TheInputEndingOrAShutdownMidBurstStillAnswersEverythingReadBefore) {
  for (bool shutdown : {false, true}) {
    SCOPED_TRACE(shutdown ? "shutdown frame" : "end of input");
    GroupRun run;
    for (int p = 0; p < 8; ++p) run.input().frame("load " + plugin_name(p));
    run.input().bytes(interleaved_messages(8, 2000));
    if (shutdown) {
      run.input().frame("shutdown");
      run.input().bytes(interleaved_messages(8, 10, 2000));  // never read
      ASSERT_TRUE(run.wait());
    } else {
      ASSERT_TRUE(run.finish());
    }
    const auto bodies = run.output().bodies();
    expect_every_answer_in_order(numbered_answers(bodies), 8, 2000);
    // Each plugin's last frame is the one it sent while unloading.
    for (int p = 0; p < 8; ++p) {
      const std::string last = R"({"plugin":")" + plugin_name(p) + R"(","message":"unloading false"})";
      auto at = std::find(bodies.begin(), bodies.end(), last);
      ASSERT_NE(at, bodies.end());
      for (auto later = at + 1; later != bodies.end(); ++later)
        EXPECT_EQ(later->find(R"(":")" + plugin_name(p) + R"(")"), std::string::npos) << *later;
    }
  }
}

}  // namespace
}  // namespace quorvalent::supervisor::testing
