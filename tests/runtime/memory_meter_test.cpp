/*
 * Exercises a byte-counting allocator that tracks memory in use, refuses requests past a limit,
 * and keeps a sticky flag once it has refused. Blocks are counted at their size rounded up to 8,
 * but the limit is judged on the requested size added to the current count, and a reallocation is
 * judged as if its old block were already released. LimitSetAside lifts the limit for a scope and
 * judges the count when the scope ends. After the first refusal an on_exceeded callback fires
 * once, and a stop reserve is granted beyond the limit.
 */
#include "runtime/engine/memory_meter.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>

namespace quorvalent::runtime::engine {
namespace {

// block_size, a static function of the pointer alone, reports the same rounded size as in_use; a
// zero-byte request still returns a non-null block counted as 0.
TEST(MemoryMeter, CountsEachBlockRoundedUpToEightBytesAndReleasesExactly) {
  struct Case {
    std::size_t size;
    std::uint64_t counted;
  };
  for (const Case& c : {Case{1, 8}, Case{7, 8}, Case{8, 8}, Case{9, 16}, Case{4095, 4096}, Case{0, 0}}) {
    MemoryMeter meter;
    void* block = meter.allocate(c.size);
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(meter.in_use(), c.counted) << c.size;
    EXPECT_EQ(MemoryMeter::block_size(block), c.counted) << c.size;
    meter.release(block);
    EXPECT_EQ(meter.in_use(), 0u) << c.size;
    // No limit is set here, so nothing is refused and the flag stays clear.
    EXPECT_FALSE(meter.exceeded());
  }
}

TEST(MemoryMeter, RefusesOnlyWhatWouldPassTheLimitAndKeepsTheCount) {
  MemoryMeter meter;
  meter.set_limit(64);
  void* first = meter.allocate(64);  // exactly at the limit is allowed
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(meter.exceeded());
  // 64 + 1 > 64, so the request is refused, and the count stays 64 because nothing was granted.
  EXPECT_EQ(meter.allocate(1), nullptr);
  EXPECT_TRUE(meter.exceeded());
  EXPECT_EQ(meter.in_use(), 64u);
  meter.release(first);
  EXPECT_EQ(meter.in_use(), 0u);
  EXPECT_TRUE(meter.exceeded()) << "the flag stays set once a refusal happened";
}

// With the limit set aside everything is granted and counted; at its end a count over the limit
// exceeds the meter, one back within it does not.
TEST(MemoryMeter, ALimitSetAsideGrantsAllAndJudgesTheCountAtItsEnd) {
  // One pass keeps the block past the scope (128 > 64 when it ends, so exceeded); the other
  // releases it inside (0 when it ends, so not exceeded).
  for (bool released : {false, true}) {
    MemoryMeter meter;
    meter.set_limit(64);
    void* block = nullptr;
    {
      // An RAII guard: the limit of 64 is back as soon as it leaves scope.
      MemoryMeter::LimitSetAside unlimited(meter);
      block = meter.allocate(128);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(meter.in_use(), 128u);
      if (released) meter.release(std::exchange(block, nullptr));
    }
    EXPECT_EQ(meter.limit(), 64u);
    EXPECT_EQ(meter.exceeded(), !released) << released;
    // A request of stop_reserve + 1 is refused whether or not the flag is set, so it cannot pass
    // as the reserve granted after a refusal.
    EXPECT_EQ(meter.allocate(MemoryMeter::stop_reserve + 1), nullptr) << "the limit holds again";
    if (block != nullptr) meter.release(block);
  }
}

TEST(MemoryMeter, JudgesTheRequestedSizeNotTheRoundedOne) {
  MemoryMeter meter;
  meter.set_limit(20);
  void* a = meter.allocate(9);  // counted as 16
  void* b = meter.allocate(4);  // 16 + 4 = 20: allowed, though it is counted as 8
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // The count is the rounded sizes, 16 + 8 = 24, which is over the limit of 20, yet no refusal has
  // happened, so the flag is still clear.
  EXPECT_EQ(meter.in_use(), 24u);
  EXPECT_FALSE(meter.exceeded());
  EXPECT_EQ(meter.allocate(1), nullptr) << "a count already over the limit refuses everything";
  EXPECT_TRUE(meter.exceeded());
  meter.release(a);
  meter.release(b);
  EXPECT_EQ(meter.in_use(), 0u);
}

// A limit of 104 is exactly 64 - 64 + 104, so growing to 104 passes and 105 fails.
TEST(MemoryMeter, ReallocationIsJudgedWithoutTheOldBlock) {
  MemoryMeter meter;
  meter.set_limit(104);
  auto* block = static_cast<unsigned char*>(meter.allocate(64));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5a, 64);

  block = static_cast<unsigned char*>(meter.reallocate(block, 104));  // 64 - 64 + 104
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(meter.in_use(), 104u);
  // The grown block keeps the old contents; byte 63 was the last one written.
  EXPECT_EQ(block[63], 0x5a);

  EXPECT_EQ(meter.reallocate(block, 105), nullptr);
  EXPECT_TRUE(meter.exceeded());
  EXPECT_EQ(meter.in_use(), 104u) << "a refused reallocation leaves the count";
  EXPECT_EQ(block[0], 0x5a) << "and the old block";

  // Shrinking to 8 fits within the limit and is granted even though the flag is already set.
  block = static_cast<unsigned char*>(meter.reallocate(block, 8));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(meter.in_use(), 8u);
  meter.release(block);
  EXPECT_EQ(meter.in_use(), 0u);
}

// Like C realloc: a null block means allocate, and size 0 releases the block and returns null. The
// 10 bytes are counted as 16.
TEST(MemoryMeter, ReallocationOfNothingAllocatesAndToZeroReleases) {
  MemoryMeter meter;
  void* block = meter.reallocate(nullptr, 10);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(meter.in_use(), 16u);
  EXPECT_EQ(meter.reallocate(block, 0), nullptr);
  EXPECT_EQ(meter.in_use(), 0u);
}

// 3 × 5 = 15 bytes, counted as 16, and all of them read back as zero.
TEST(MemoryMeter, ZeroedAllocation) {
  MemoryMeter meter;
  meter.set_limit(1024);
  auto* block = static_cast<unsigned char*>(meter.allocate_zeroed(3, 5));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(meter.in_use(), 16u);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(block[i], 0);

  // 2^62 × 8 = 2^65 does not fit in a 64-bit size, so the request is refused without setting the
  // flag.
  EXPECT_EQ(meter.allocate_zeroed(std::size_t{1} << 62, 8), nullptr);
  EXPECT_FALSE(meter.exceeded()) << "an overflowing product says nothing about the plugin";
  EXPECT_EQ(meter.allocate_zeroed(1010, 1), nullptr);  // 16 + 1010 > 1024
  EXPECT_TRUE(meter.exceeded());
  EXPECT_EQ(meter.in_use(), 16u);
  meter.release(block);
}

// The count of 4096 is already above the new limit of 1024; the refusals show that limit minus
// count does not wrap into a huge allowance.
TEST(MemoryMeter, ALimitBelowTheCountRefusesWithoutWrapping) {
  MemoryMeter meter;
  void* block = meter.allocate(4096);
  meter.set_limit(1024);  // a load may set a limit below what the prelude already holds
  EXPECT_EQ(meter.allocate(1), nullptr);
  // The 4096 held by the old block is left out, so the request stands alone at 1024 + stop_reserve
  // + 1 and is refused.
  EXPECT_EQ(meter.reallocate(block, 1024 + MemoryMeter::stop_reserve + 1), nullptr);
  EXPECT_TRUE(meter.exceeded());
  EXPECT_EQ(meter.in_use(), 4096u);
  meter.release(block);
  EXPECT_EQ(meter.in_use(), 0u);
}

// The first refusal tells the engine (once), and from then on the stop reserve is granted beyond
// the limit, for the error that stops the script, and nothing past it.
TEST(MemoryMeter, TheFirstRefusalIsToldOnceAndGrantsTheStopReserve) {
  MemoryMeter meter;
  int told = 0;
  // The callback receives the context pointer registered with it, here a counter.
  meter.on_exceeded([](void* count) { ++*static_cast<int*>(count); }, &told);
  meter.set_limit(1024);
  void* held = meter.allocate(1024);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(told, 0);
  // 1024 + 8 > 1024 is the first refusal, which fires the callback.
  EXPECT_EQ(meter.allocate(8), nullptr);
  EXPECT_EQ(told, 1);
  // Exactly stop_reserve bytes past the limit are granted after the refusal.
  void* reserve = meter.allocate(MemoryMeter::stop_reserve);
  EXPECT_NE(reserve, nullptr);
  EXPECT_EQ(meter.allocate(1), nullptr) << "nothing past the reserve";
  EXPECT_EQ(told, 1) << "told once";
  meter.release(reserve);
  meter.release(held);
  EXPECT_EQ(meter.in_use(), 0u);
}

}  // namespace
}  // namespace quorvalent::runtime::engine
