/*
 * Puts a 16-byte header in front of each block the engine allocates, recording its size rounded up
 * to 8 bytes, and keeps in_use_ as the sum of those sizes. Each allocating path asks admit before
 * touching the system allocator, so a refusal returns null without allocating. The count changes
 * only after malloc, calloc or realloc succeeds. The engine reaches these methods through
 * engine_functions, with the meter as its opaque pointer.
 */
#include "runtime/engine/memory_meter.hpp"

#include <cstdlib>
#include <cstring>

namespace quorvalent::runtime::engine {
namespace {

// The header keeps the 16-byte alignment the system allocator gives.
constexpr std::size_t header_size = 16;
// Larger requests cannot be rounded and given a header without overflowing.
constexpr std::size_t largest_request = std::numeric_limits<std::size_t>::max() - 2 * header_size;

// Rounds up to a multiple of 8 in 64 bits: 13 becomes 16, 16 stays 16, 0 stays 0.
std::uint64_t rounded(std::size_t size) { return (static_cast<std::uint64_t>(size) + 7) & ~std::uint64_t{7}; }

void* user_part(void* raw, std::uint64_t size) {
  std::memcpy(raw, &size, sizeof size);
  return static_cast<unsigned char*>(raw) + header_size;
}

void* raw_part(void* block) { return static_cast<unsigned char*>(block) - header_size; }

std::uint64_t saturating_minus(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : 0; }

}  // namespace

// Reads back the size user_part stored in the header; a null block has size 0.
std::size_t MemoryMeter::block_size(const void* block) {
  if (block == nullptr) return 0;
  std::uint64_t size;
  std::memcpy(&size, static_cast<const unsigned char*>(block) - header_size, sizeof size);
  return static_cast<std::size_t>(size);
}

bool MemoryMeter::admit(std::uint64_t base, std::uint64_t requested) {
  // While exceeded, the bound grows by stop_reserve unless that addition would overflow.
  const std::uint64_t bound = exceeded_ && limit_ <= unbounded - stop_reserve ? limit_ + stop_reserve : limit_;
  // Compared as requested > bound − base so that base + requested cannot overflow: with a limit of
  // 1000 and 900 in use, a request of 100 passes and 101 is refused.
  if (base > bound || requested > bound - base) {
    mark_exceeded();
    return false;
  }
  return true;
}

void MemoryMeter::mark_exceeded() {
  // Only the first refusal calls the notifier.
  if (exceeded_) return;
  exceeded_ = true;
  if (notify_ != nullptr) notify_(notify_data_);
}

void* MemoryMeter::allocate(std::size_t size) {
  if (!admit(in_use_, size) || size > largest_request) return nullptr;
  const std::uint64_t counted = rounded(size);
  void* raw = std::malloc(header_size + counted);
  if (raw == nullptr) return nullptr;
  in_use_ += counted;
  return user_part(raw, counted);
}

void* MemoryMeter::allocate_zeroed(std::size_t count, std::size_t size) {
  std::size_t total;
  if (__builtin_mul_overflow(count, size, &total)) return nullptr;
  if (!admit(in_use_, total) || total > largest_request) return nullptr;
  const std::uint64_t counted = rounded(total);
  void* raw = std::calloc(1, header_size + counted);
  if (raw == nullptr) return nullptr;
  in_use_ += counted;
  return user_part(raw, counted);
}

void* MemoryMeter::reallocate(void* block, std::size_t size) {
  if (block == nullptr) return allocate(size);
  // A size of zero frees the block and returns null, and the count drops by the block's counted
  // size.
  if (size == 0) {
    release(block);
    return nullptr;
  }
  const std::uint64_t old_counted = block_size(block);
  if (!admit(saturating_minus(in_use_, old_counted), size) || size > largest_request) return nullptr;
  const std::uint64_t counted = rounded(size);
  void* raw = std::realloc(raw_part(block), header_size + counted);
  if (raw == nullptr) return nullptr;
  // The old block's counted size comes off before the new one goes on, so reallocating a 32-byte
  // block to 8 bytes lowers the count by 24.
  in_use_ = saturating_minus(in_use_, old_counted) + counted;
  return user_part(raw, counted);
}

bool MemoryMeter::charge(std::uint64_t bytes) {
  if (!admit(in_use_, bytes)) return false;
  in_use_ += bytes;
  return true;
}

// Saturates at zero: discharging more than was charged leaves the count at 0 instead of wrapping.
void MemoryMeter::discharge(std::uint64_t bytes) { in_use_ = saturating_minus(in_use_, bytes); }

void MemoryMeter::release(void* block) {
  if (block == nullptr) return;
  in_use_ = saturating_minus(in_use_, block_size(block));
  std::free(raw_part(block));
}

namespace {

MemoryMeter& meter_of(void* opaque) { return *static_cast<MemoryMeter*>(opaque); }

void* engine_calloc(void* opaque, std::size_t count, std::size_t size) {
  return meter_of(opaque).allocate_zeroed(count, size);
}
void* engine_malloc(void* opaque, std::size_t size) { return meter_of(opaque).allocate(size); }
void engine_free(void* opaque, void* block) { meter_of(opaque).release(block); }
void* engine_realloc(void* opaque, void* block, std::size_t size) { return meter_of(opaque).reallocate(block, size); }
// Reports the counted size, which can exceed the request by up to 7 bytes after rounding.
std::size_t engine_usable_size(const void* block) { return MemoryMeter::block_size(block); }

}  // namespace

const JSMallocFunctions MemoryMeter::engine_functions = {engine_calloc, engine_malloc, engine_free, engine_realloc,
                                                         engine_usable_size};

}  // namespace quorvalent::runtime::engine
