/*
 * Hands out ids from a counter that never decreases and records them as ascending, merged spans,
 * so owns() is a binary search.
 */
#include "runtime/owned_view_ids.hpp"

#include <algorithm>
#include <limits>

namespace quorvalent::runtime {

void OwnedViewIds::start_above(std::uint64_t base) {
  // At the maximum base, base + 1 would wrap to 0, so the first id stays at the maximum.
  const std::uint64_t first = base == std::numeric_limits<std::uint64_t>::max() ? base : base + 1;
  next_ = std::max(next_, first);
}

std::uint64_t OwnedViewIds::take() {
  const std::uint64_t id = next_;
  if (next_ != std::numeric_limits<std::uint64_t>::max()) ++next_;
  // Consecutive ids extend the last span: taking 5, 6 and 7 leaves one span 5-7. A repeated top id
  // matches neither branch, so no span is added twice.
  if (!taken_.empty() && taken_.back().last + 1 == id) {
    taken_.back().last = id;
  } else if (taken_.empty() || taken_.back().last < id) {
    taken_.push_back({id, id});
  }
  return id;
}

bool OwnedViewIds::owns(std::uint64_t id) const {
  // Finds the first span starting after id; only the span before it can hold id. With spans 1-3
  // and 10-12, id 11 is found in 10-12, and id 5 fails against 1-3.
  auto after = std::upper_bound(taken_.begin(), taken_.end(), id,
                                [](std::uint64_t wanted, const Span& span) { return wanted < span.first; });
  return after != taken_.begin() && std::prev(after)->last >= id;
}

}  // namespace quorvalent::runtime
