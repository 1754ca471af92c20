#pragma once
// Asks, from another thread, that an engine stop running JavaScript for good: the host is ending
// the plugin (a shutdown, or an unload without reload). A turn that is running when the request
// is raised may finish on its own until it has run `grace`; past that it is cut, at once if it
// had already run longer. A turn that starts after the request is not cut by it.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>

#include "runtime/engine/clock.hpp"

namespace quorvalent::runtime::engine {

class EndRequest {
 public:
  // Long enough that a turn of ordinary length finishes on a busy machine (under a sanitizer,
  // or sharing its cores), and with it the messages queued before the end; short enough that a
  // plugin in an endless loop does not hold up the end.
  static constexpr Duration grace = std::chrono::milliseconds(250);

  // Any thread. `now` is on the steady clock (or, in tests, on the clock of the meter that reads
  // the request). Later calls keep the first instant.
  void raise(TimePoint now = steady_clock().now());
  bool raised() const { return raised_at_ns_.load() != 0; }

  // When a turn that started at `turn_start` (on the steady clock) is cut; none while the request
  // is not raised, or when the turn started after it.
  std::optional<TimePoint> cut_at(TimePoint turn_start) const;

 private:
  // Nanoseconds of the steady clock's epoch; 0 while not raised.
  std::atomic<std::int64_t> raised_at_ns_{0};
};

}  // namespace quorvalent::runtime::engine
