#pragma once
// Sizes given in MiB (memory limits, the frame limit, stack sizes) and their bytes.
#include <cstdint>
#include <limits>

namespace quorvalent {

inline constexpr std::uint64_t kBytesPerMiB = 1024 * 1024;

// `mib` MiB in bytes; a count too large for 64 bits gives the largest 64-bit number, which
// every limit takes as "no limit".
constexpr std::uint64_t mib_to_bytes(std::uint64_t mib) {
  if (mib > std::numeric_limits<std::uint64_t>::max() / kBytesPerMiB) return std::numeric_limits<std::uint64_t>::max();
  return mib * kBytesPerMiB;
}

// The whole MiB in `bytes`, rounded down.
constexpr std::uint64_t whole_mib(std::uint64_t bytes) { return bytes / kBytesPerMiB; }

}  // namespace quorvalent
