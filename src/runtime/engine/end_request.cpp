/*
 * Keeps the first raise instant in one atomic, with zero meaning not raised.
 */
#include "runtime/engine/end_request.hpp"

#include <algorithm>

#include "runtime/engine/watchdog.hpp"

namespace quorvalent::runtime::engine {

void EndRequest::raise(TimePoint now) {
  // The value is at least 1, so a clock reading of zero still counts as raised. Only the first
  // compare-exchange succeeds and wakes the watchdog.
  const std::int64_t at = std::max<std::int64_t>(1, now.time_since_epoch().count());
  std::int64_t unset = 0;
  if (raised_at_ns_.compare_exchange_strong(unset, at)) Watchdog::instance().look_again();
}

std::optional<TimePoint> EndRequest::cut_at(TimePoint turn_start) const {
  const std::int64_t raised_ns = raised_at_ns_.load();
  if (raised_ns == 0) return std::nullopt;
  const TimePoint raised_at{Duration(raised_ns)};
  if (raised_at < turn_start) return std::nullopt;
  // If the request is raised 100 ms into a turn, the turn is cut at 250 ms. If it is raised at 400
  // ms, the turn is cut then.
  return std::max(raised_at, turn_start + grace);
}

}  // namespace quorvalent::runtime::engine
