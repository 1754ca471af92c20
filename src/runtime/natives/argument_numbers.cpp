/*
 * Clamps numbers from JavaScript into ids, delays and byte counts. The negated comparisons send
 * NaN to zero.
 */
#include "runtime/natives/argument_numbers.hpp"

#include <limits>

namespace quorvalent::runtime {

std::uint64_t id_from_number(double number) {
  // Written so that NaN fails every comparison and lands on 0.
  if (!(number > 0)) return 0;
  // Converting 2^64 or more to uint64_t is undefined, so those values are clamped first; a value
  // like 3.9 truncates to 3.
  if (number >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(number);
}

double timer_delay_ms(double ms) {
  if (!(ms > 0)) return 0;
  return ms > kMaxTimerDelayMs ? kMaxTimerDelayMs : ms;
}

std::size_t random_byte_count(double n) {
  if (!(n > 0)) return 0;
  if (n >= static_cast<double>(kMaxRandomBytes)) return kMaxRandomBytes;
  return static_cast<std::size_t>(n);
}

}  // namespace quorvalent::runtime
