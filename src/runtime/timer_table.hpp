#pragma once
// The armed timers of a runtime, kept twice: by id, to re-arm and clear one at once, and by
// (deadline, id), for the next deadline and to fire them in order.
#include <cstdint>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/engine/clock.hpp"

namespace quorvalent::runtime {

class TimerTable {
 public:
  using TimePoint = engine::TimePoint;

  // Arms the timer of `id`, moving it when it is armed already.
  void arm(std::uint64_t id, TimePoint deadline);
  // Disarms it; an id with no timer is ignored.
  void clear(std::uint64_t id);
  void clear_all();

  std::optional<TimePoint> first_deadline() const;
  // Removes and returns every timer due at `now` or earlier, in ascending (deadline, id) order.
  std::vector<std::uint64_t> take_due(TimePoint now);
  std::size_t size() const { return by_id_.size(); }

 private:
  std::unordered_map<std::uint64_t, TimePoint> by_id_;
  std::set<std::pair<TimePoint, std::uint64_t>> by_deadline_;
};

}  // namespace quorvalent::runtime
