#pragma once
// How the natives turn JavaScript numbers into ids, delays and counts. None of them fails: out
// of range and NaN are clamped.
#include <cstddef>
#include <cstdint>

namespace quorvalent::runtime {

// A view or timer id: truncated towards zero; negative numbers and NaN give 0, numbers at or
// above 2^64 give 2^64 - 1.
std::uint64_t id_from_number(double number);

inline constexpr double kMaxTimerDelayMs = 1e12;

// A timer's delay in milliseconds, fractions kept: clamped to 0..10^12, NaN gives 0.
double timer_delay_ms(double ms);

inline constexpr std::size_t kMaxRandomBytes = 65536;

// How many random bytes to give: clamped to 0..65536, NaN gives 0, then truncated.
std::size_t random_byte_count(double n);

}  // namespace quorvalent::runtime
