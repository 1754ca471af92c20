/*
 * Tests that a Watchdog::Entry calls its wake callback once when a turn runs past its deadline,
 * and that a raised EndRequest wakes a turn with an hour-long deadline after EndRequest::grace
 * instead. Wakes counts callback calls under a mutex and lets a test block on a condition variable
 * until a count is reached, bounded at 30 seconds, so no test sleeps for a fixed time. Each test
 * ends every turn it started.
 */
#include "runtime/engine/watchdog.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace quorvalent::runtime::engine {
namespace {

using std::chrono::milliseconds;

// Counts the wakes of one entry; waits are event-driven with a generous bound.
class Wakes {
 public:
  std::function<void()> callback() {
    // Captures this, so the Wakes must outlive the entry; each test declares it first so it is
    // destroyed last.
    return [this] {
      std::lock_guard lock(mutex_);
      ++count_;
      changed_.notify_all();
    };
  }
  bool wait_for(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return count_ >= count; });
  }
  int count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(Watchdog, WakesAnEntryWhoseTurnPassedItsDeadlineOnce) {
  Wakes wakes;
  Watchdog::Entry entry(wakes.callback());
  const TimePoint start = steady_clock().now();
  entry.turn_started(start, start + milliseconds(20));
  ASSERT_TRUE(wakes.wait_for(1));
  // A later look (another entry's turn) does not wake it again for the same turn.
  Wakes other_wakes;
  Watchdog::Entry other(other_wakes.callback());
  const TimePoint other_start = steady_clock().now();
  other.turn_started(other_start, other_start + milliseconds(20));
  ASSERT_TRUE(other_wakes.wait_for(1));
  EXPECT_EQ(wakes.count(), 1);
  entry.turn_ended();
  other.turn_ended();
}

TEST(Watchdog, WakesATurnCutByAnEndRequestLongBeforeItsDeadline) {
  Wakes wakes;
  Watchdog::Entry entry(wakes.callback());
  auto end = std::make_shared<EndRequest>();
  entry.set_end_request(end);
  const TimePoint start = steady_clock().now();
  entry.turn_started(start, start + std::chrono::hours(1));
  end->raise();
  ASSERT_TRUE(wakes.wait_for(1));
  EXPECT_GE(steady_clock().now() - start, EndRequest::grace);
  entry.turn_ended();
}

}  // namespace
}  // namespace quorvalent::runtime::engine
