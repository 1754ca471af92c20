#pragma once
// Counts every byte the engine allocates and refuses what would pass the limit. Each block is
// counted at its size rounded up to a multiple of 8 bytes; the size lives in a small header in
// front of the block, so a release takes off exactly what the allocation added and the count
// never drifts.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "quickjs.h"

namespace quorvalent::runtime::engine {

class MemoryMeter {
 public:
  static constexpr std::uint64_t unbounded = std::numeric_limits<std::uint64_t>::max();

  MemoryMeter() = default;
  MemoryMeter(const MemoryMeter&) = delete;
  MemoryMeter& operator=(const MemoryMeter&) = delete;

  std::uint64_t in_use() const { return in_use_; }
  std::uint64_t limit() const { return limit_; }
  void set_limit(std::uint64_t bytes) { limit_ = bytes; }
  // Set by the first refusal, and kept: the runtime that owns the meter stops for good.
  bool exceeded() const { return exceeded_; }
  // Called on the allocating thread when the flag is first set. The engine then asks its
  // interrupt handler at once, so the plugin stops where it ran out, uncatchably.
  void on_exceeded(void (*notify)(void*), void* data) {
    notify_ = notify;
    notify_data_ = data;
  }
  // Once the flag is set, this much more is granted beyond the limit: enough for the engine to
  // make the error that stops the script, with its stack. The engine refuses every other
  // allocation from then on (its interrupt handler says stop), so the plugin itself gets none.
  static constexpr std::uint64_t stop_reserve = 64 * 1024;

  // An allocation is refused when the count plus the requested size would be over the limit
  // (exactly at the limit is allowed; once exceeded, over the limit and its stop reserve). A
  // refusal gives no memory and sets the exceeded flag.
  void* allocate(std::size_t size);
  // As allocate, for count × size zeroed bytes. A product that overflows is refused without
  // setting the flag: it says nothing about what the plugin holds.
  void* allocate_zeroed(std::size_t count, std::size_t size);
  // Judged as (count − old block + requested size). A refusal leaves the old block and the
  // count unchanged.
  void* reallocate(void* block, std::size_t size);
  void release(void* block);
  // Counts bytes held outside the engine on its behalf (tool calls queued for the host) under
  // the rule of an allocation: a refusal counts nothing and sets the exceeded flag.
  bool charge(std::uint64_t bytes);
  void discharge(std::uint64_t bytes);
  // Sets the limit aside while it lives: every allocation is granted, and still counted. When it
  // ends, a count over the limit exceeds the meter as a refusal would have. For engine code that
  // cannot survive an allocation refused halfway.
  class LimitSetAside {
   public:
    explicit LimitSetAside(MemoryMeter& meter) : meter_(meter), limit_(meter.limit_) { meter.limit_ = unbounded; }
    ~LimitSetAside() {
      meter_.limit_ = limit_;
      if (meter_.in_use_ > limit_) meter_.mark_exceeded();
    }
    LimitSetAside(const LimitSetAside&) = delete;
    LimitSetAside& operator=(const LimitSetAside&) = delete;

   private:
    MemoryMeter& meter_;
    std::uint64_t limit_;
  };

  // The usable size of a block this meter gave out: its counted size.
  static std::size_t block_size(const void* block);

  // The engine's allocator table; the engine passes the meter back as its opaque pointer.
  static const JSMallocFunctions engine_functions;

 private:
  bool admit(std::uint64_t base, std::uint64_t requested);
  void mark_exceeded();

  std::uint64_t in_use_ = 0;
  std::uint64_t limit_ = unbounded;
  bool exceeded_ = false;
  void (*notify_)(void*) = nullptr;
  void* notify_data_ = nullptr;
};

}  // namespace quorvalent::runtime::engine
