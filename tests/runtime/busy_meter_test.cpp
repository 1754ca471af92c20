#include "runtime/engine/busy_meter.hpp"

#include <gtest/gtest.h>

namespace quorvalent::runtime::engine {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(BusyMeter, PassesOnlyWhenATurnRunsLongerThanTheLimit) {
  ManualClock clock;
  BusyMeter meter(clock);
  meter.set_limit_ms(100);
  clock.advance(milliseconds(500));
  EXPECT_FALSE(meter.check()) << "no turn, no clock";

  meter.start();
  clock.advance(milliseconds(100));
  EXPECT_FALSE(meter.check()) << "exactly the limit is allowed";
  EXPECT_FALSE(meter.exceeded());
  clock.advance(nanoseconds(1));
  EXPECT_TRUE(meter.check());
  EXPECT_TRUE(meter.exceeded());

  meter.stop();
  EXPECT_FALSE(meter.check());
  EXPECT_TRUE(meter.exceeded()) << "the flag stays set";
}

TEST(BusyMeter, EachTurnStartsItsOwnClock) {
  ManualClock clock;
  BusyMeter meter(clock);
  meter.set_limit_ms(100);
  for (int turn = 0; turn < 5; ++turn) {
    meter.start();
    clock.advance(milliseconds(90));
    EXPECT_FALSE(meter.check());
    meter.stop();
    EXPECT_FALSE(meter.running());
  }
  EXPECT_FALSE(meter.exceeded()) << "time between turns does not count";
}

TEST(BusyMeter, TheDefaultIsTenSecondsAndHugeLimitsDoNotOverflow) {
  ManualClock clock;
  BusyMeter meter(clock);
  EXPECT_EQ(meter.limit_ms(), 10000u);
  meter.set_limit_ms(~std::uint64_t{0});
  meter.start();
  clock.advance(std::chrono::hours(24 * 365 * 100));
  EXPECT_FALSE(meter.check());
}

}  // namespace
}  // namespace quorvalent::runtime::engine
