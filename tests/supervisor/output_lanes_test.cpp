#include "supervisor/output_lanes.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace quorvalent::supervisor::testing {
namespace {

std::vector<std::string> take_round(OutputLanes& lanes) {
  std::deque<std::string> batch;
  EXPECT_TRUE(lanes.take(batch));
  return {batch.begin(), batch.end()};
}

// Each round gives every lane with frames one slice (at least one frame), in the order the lanes
// became ready; a lane with more goes to the back of the line.
TEST(OutputLanes, EachRoundTakesOneSliceOfEveryReadyLane) {
  OutputLanes lanes(/*lane_bound=*/1000, /*slice=*/4);
  auto group = lanes.open_unbounded_lane();
  auto flood = lanes.open_lane();
  auto quiet = lanes.open_lane();
  group->send("hello");
  for (const char* body : {"f1", "f2", "f3", "f4", "f5"}) flood->send(body);
  quiet->send("q1");
  EXPECT_EQ(take_round(lanes), (std::vector<std::string>{"hello", "f1", "f2", "q1"}));
  EXPECT_EQ(take_round(lanes), (std::vector<std::string>{"f3", "f4"}));
  quiet->send("q2");
  EXPECT_EQ(take_round(lanes), (std::vector<std::string>{"f5", "q2"}));
  // A frame larger than the slice still goes, alone.
  flood->send(std::string(10, 'x'));
  flood->send("f6");
  EXPECT_EQ(take_round(lanes), (std::vector<std::string>{std::string(10, 'x')}));
  EXPECT_EQ(take_round(lanes), (std::vector<std::string>{"f6"}));
  lanes.finish();
  std::deque<std::string> none;
  EXPECT_FALSE(lanes.take(none));
}

TEST(OutputLanes, ALaneIsFullFromItsBoundUntilTheWriterTakesItBelow) {
  OutputLanes lanes(/*lane_bound=*/6, /*slice=*/1);
  auto lane = lanes.open_lane();
  auto unbounded = lanes.open_unbounded_lane();
  lane->send("abc");
  EXPECT_FALSE(lane->full());
  lane->send("def");
  EXPECT_TRUE(lane->full());
  unbounded->send(std::string(100, 'x'));
  EXPECT_FALSE(unbounded->full());
  take_round(lanes);  // "abc" and the unbounded lane's frame
  EXPECT_FALSE(lane->full());
}

// A sender waiting for room goes on when the writer makes room, when its plugin is ended, or when
// the writer is gone (whose queued frames are then dropped, as every later one is).
TEST(OutputLanes, AWaitForRoomEnds) {
  enum class Release { writer_takes, plugin_ended, writer_ended };
  for (Release release : {Release::writer_takes, Release::plugin_ended, Release::writer_ended}) {
    SCOPED_TRACE(static_cast<int>(release));
    OutputLanes lanes(/*lane_bound=*/2, /*slice=*/1);
    auto lane = lanes.open_lane();
    lane->send("ab");
    std::atomic<bool> ended{false};
    std::atomic<bool> waited{false};
    std::thread sender([&] {
      lane->wait_for_room([&] { return ended.load(); });
      waited = true;
    });
    switch (release) {
      case Release::writer_takes: EXPECT_EQ(take_round(lanes), (std::vector<std::string>{"ab"})); break;
      case Release::plugin_ended:
        ended = true;
        lane->wake_waiters();
        break;
      case Release::writer_ended: lanes.writer_ended(); break;
    }
    sender.join();
    EXPECT_TRUE(waited);
    if (release == Release::writer_ended) {
      lane->send("after");
      EXPECT_FALSE(lane->full());
      std::deque<std::string> none;
      EXPECT_FALSE(lanes.take(none));
    }
  }
}

}  // namespace
}  // namespace quorvalent::supervisor::testing
