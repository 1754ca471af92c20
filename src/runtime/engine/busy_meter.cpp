#include "runtime/engine/busy_meter.hpp"

namespace quorvalent::runtime::engine {

bool BusyMeter::check() {
  if (!start_) return false;
  const auto elapsed = clock_->now() - *start_;
  if (elapsed <= Duration::zero()) return false;
  // Compared in milliseconds with the remainder, so a limit near 2^64 ms cannot overflow.
  const auto whole_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
  const auto whole = static_cast<std::uint64_t>(whole_ms.count());
  const bool over = whole > limit_ms_ || (whole == limit_ms_ && elapsed > whole_ms);
  if (over) exceeded_ = true;
  return over;
}

}  // namespace quorvalent::runtime::engine
