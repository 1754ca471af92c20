/*
 * Table tests for three conversions of a script number into a native argument: an id, a timer
 * delay in milliseconds, and a count of random bytes. Each sends NaN and negatives to zero and
 * clamps the top end instead of failing.
 */
#include "runtime/natives/argument_numbers.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace quorvalent::runtime {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Fractions are dropped toward zero, and anything at or above 2^64 becomes the maximum. The 2^53 +
// 1 literal is already rounded to 2^53 before the call.
TEST(IdFromNumber, TruncatesAndClampsToUnsigned64) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    double number;
    std::uint64_t id;
  };
  const Case cases[] = {
      {0, 0},
      {-0.0, 0},
      {1, 1},
      {1.9, 1},
      {-1, 0},
      {-0.5, 0},
      {-kInfinity, 0},
      {kNaN, 0},
      {9007199254740993.0, 9007199254740992ull},          // the double nearest to 2^53 + 1
      {18446744073709549568.0, 18446744073709549568ull},  // the largest double below 2^64
      {18446744073709551616.0, kMax},                     // 2^64
      {1e30, kMax},
      {kInfinity, kMax},
  };
  for (const Case& c : cases) EXPECT_EQ(id_from_number(c.number), c.id) << c.number;
}

// Fractions are kept, and delays are capped at 1e12, so 1e15 and infinity both give 1e12.
TEST(TimerDelayMs, ClampsAndKeepsFractions) {
  struct Case {
    double ms;
    double delay;
  };
  const Case cases[] = {
      {0, 0},         {-5, 0},      {kNaN, 0},    {-kInfinity, 0},   {2.5, 2.5},
      {0.001, 0.001}, {1e12, 1e12}, {1e15, 1e12}, {kInfinity, 1e12},
  };
  for (const Case& c : cases) EXPECT_EQ(timer_delay_ms(c.ms), c.delay) << c.ms;
}

// The cap is 65536 and fractions truncate: 16.7 gives 16, 65535.9 gives 65535, and 0.9 gives 0.
TEST(RandomByteCount, ClampsThenTruncates) {
  struct Case {
    double n;
    std::size_t count;
  };
  const Case cases[] = {
      {0, 0},         {-1, 0},        {kNaN, 0},      {0.9, 0},           {1, 1},          {16.7, 16}, {65535.9, 65535},
      {65536, 65536}, {65537, 65536}, {1e300, 65536}, {kInfinity, 65536}, {-kInfinity, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(random_byte_count(c.n), c.count) << c.n;
}

}  // namespace
}  // namespace quorvalent::runtime
