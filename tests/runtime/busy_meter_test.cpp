/*
 * Tests the busy meter, which times one turn at a time against a millisecond limit, reading a
 * ManualClock that each test moves by hand. A turn runs from start() to stop(). check() says
 * whether the running turn must stop, and exceeded() and ended() keep the reason after the turn
 * ends. An EndRequest given through end_on() adds a second reason: once it is raised, the turn
 * that was running may last at most EndRequest::grace from its own start. After the meter has cut
 * a turn for the request, every later turn stops at once.
 */
#include "runtime/engine/busy_meter.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace quorvalent::runtime::engine {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;

TEST(BusyMeter, PassesOnlyWhenATurnRunsLongerThanTheLimit) {
  ManualClock clock;
  BusyMeter meter(clock);
  meter.set_limit_ms(100);
  clock.advance(milliseconds(500));
  // The 500 ms before start() are not counted, because only a running turn is timed.
  EXPECT_FALSE(meter.check()) << "no turn, no clock";

  meter.start();
  clock.advance(milliseconds(100));
  // The limit is inclusive: at exactly 100 ms check() is still false. The next nanosecond makes it
  // true, so the test is strictly greater, at nanosecond resolution.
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
  // Five turns of 90 ms add up to 450 ms, well past the 100 ms limit, yet none of them fails,
  // because each start() measures from zero.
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
  // The limit is the largest uint64 value; turned into a duration carelessly, a value like this
  // would wrap around.
  meter.set_limit_ms(~std::uint64_t{0});
  meter.start();
  // This is about 876,000 hours, roughly a century, and it is still under the limit.
  clock.advance(std::chrono::hours(24 * 365 * 100));
  EXPECT_FALSE(meter.check());
}

TEST(BusyMeter, AnEndRequestCutsOnlyTheTurnRunningWhenItWasRaised) {
  ManualClock clock;
  BusyMeter meter(clock);
  auto end = std::make_shared<EndRequest>();
  meter.end_on(end);

  // A turn that runs when the request comes may finish within the grace from its start.
  meter.start();
  clock.advance(milliseconds(5));
  // The request comes 5 ms into the turn, but the grace is measured from the turn's start, not
  // from the raise.
  end->raise(clock.now());
  EXPECT_FALSE(meter.check());
  // Elapsed time is now grace minus 1 ns. The next nanosecond reaches grace exactly and the turn
  // is cut, so the grace bound is inclusive, unlike the busy limit.
  clock.advance(EndRequest::grace - milliseconds(5) - nanoseconds(1));
  EXPECT_FALSE(meter.check());
  clock.advance(nanoseconds(1));
  EXPECT_TRUE(meter.check());
  EXPECT_TRUE(meter.ended());
  EXPECT_FALSE(meter.exceeded()) << "an end is not the busy limit";
  meter.stop();
  EXPECT_FALSE(meter.check()) << "outside a turn nothing is stopped";

  // From then on every turn stops at once.
  meter.start();
  EXPECT_TRUE(meter.check());
  meter.stop();
}

TEST(BusyMeter, AnEndRequestCutsALongTurnAtOnceAndSparesLaterTurns) {
  ManualClock clock;
  BusyMeter meter(clock);
  auto end = std::make_shared<EndRequest>();
  meter.end_on(end);
  meter.start();
  // By the time the request is raised, the turn has run three graces, so the first check() after
  // the raise cuts it.
  clock.advance(EndRequest::grace * 3);
  end->raise(clock.now());
  EXPECT_TRUE(meter.check()) << "a turn past its grace is cut when the request comes";
  meter.stop();

  BusyMeter later(clock);
  auto late_end = std::make_shared<EndRequest>();
  later.end_on(late_end);
  late_end->raise(clock.now());
  // The turn starts 1 ns after the raise, and this meter has never ended a turn.
  clock.advance(nanoseconds(1));
  later.start();
  clock.advance(milliseconds(1000));
  EXPECT_FALSE(later.check()) << "a turn that began after the request runs under its limit alone";
  EXPECT_FALSE(later.ended());
  // 999 ms is below the 1000 ms already run, so only the busy limit stops this turn.
  later.set_limit_ms(999);
  EXPECT_TRUE(later.check());
  EXPECT_TRUE(later.exceeded());
}

}  // namespace
}  // namespace quorvalent::runtime::engine
