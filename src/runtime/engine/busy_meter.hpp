#pragma once
// How long JavaScript has run in the current turn. The engine's interrupt handler asks it, now
// and then while a script runs, whether the turn has gone on longer than the limit.
#include <chrono>
#include <cstdint>
#include <optional>

#include "runtime/engine/clock.hpp"

namespace quorvalent::runtime::engine {

class BusyMeter {
 public:
  static constexpr std::uint64_t default_limit_ms = 10000;

  explicit BusyMeter(const Clock& clock) : clock_(&clock) {}

  void start() { start_ = clock_->now(); }
  void stop() { start_.reset(); }
  bool running() const { return start_.has_value(); }

  std::uint64_t limit_ms() const { return limit_ms_; }
  void set_limit_ms(std::uint64_t ms) { limit_ms_ = ms; }

  // True when a turn is running and more than the limit has passed since it started; that also
  // sets the exceeded flag, which stays set.
  bool check();
  bool exceeded() const { return exceeded_; }

  const Clock& clock() const { return *clock_; }

 private:
  const Clock* clock_;
  std::optional<TimePoint> start_;
  std::uint64_t limit_ms_ = default_limit_ms;
  bool exceeded_ = false;
};

}  // namespace quorvalent::runtime::engine
