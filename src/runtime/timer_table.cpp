/*
 * Keeps TimerTable's two indexes in step: every change touches both the id map and the ordered
 * (deadline, id) set.
 */
#include "runtime/timer_table.hpp"

namespace quorvalent::runtime {

void TimerTable::arm(std::uint64_t id, TimePoint deadline) {
  // Clearing first drops the old (deadline, id) pair, so a re-armed id never appears twice in the
  // ordered set.
  clear(id);
  by_id_.emplace(id, deadline);
  by_deadline_.emplace(deadline, id);
}

void TimerTable::clear(std::uint64_t id) {
  auto found = by_id_.find(id);
  if (found == by_id_.end()) return;
  by_deadline_.erase({found->second, id});
  by_id_.erase(found);
}

void TimerTable::clear_all() {
  by_id_.clear();
  by_deadline_.clear();
}

std::optional<TimerTable::TimePoint> TimerTable::first_deadline() const {
  if (by_deadline_.empty()) return std::nullopt;
  return by_deadline_.begin()->first;
}

std::vector<std::uint64_t> TimerTable::take_due(TimePoint now) {
  std::vector<std::uint64_t> due;
  // Stops at the first deadline later than now; timers sharing a deadline fire by ascending id.
  while (!by_deadline_.empty() && by_deadline_.begin()->first <= now) {
    const std::uint64_t id = by_deadline_.begin()->second;
    by_deadline_.erase(by_deadline_.begin());
    by_id_.erase(id);
    due.push_back(id);
  }
  return due;
}

}  // namespace quorvalent::runtime
