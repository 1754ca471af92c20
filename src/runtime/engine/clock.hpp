#pragma once
// The monotonic clock the runtime reads. Time is injected so that the timing rules of the loop
// (busy limit, timers, deferred renders, the reload window) can be tested without sleeping.
#include <chrono>

namespace quorvalent::runtime::engine {

using TimePoint = std::chrono::steady_clock::time_point;
using Duration = std::chrono::steady_clock::duration;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  // True for the operating system's monotonic clock, the one other threads keep time by.
  virtual bool steady() const { return false; }
};

// The operating system's monotonic clock.
class SteadyClock final : public Clock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  bool steady() const override { return true; }
};

// Shared instance for code that does not inject a clock of its own.
const Clock& steady_clock();

// A clock that moves only when told to. With a step set, every reading also moves it on by
// that step, so JavaScript that spins (and makes the interrupt handler read the clock) sees time
// pass without a real wait.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(TimePoint start = TimePoint{} + std::chrono::hours(1)) : now_(start) {}
  TimePoint now() const override {
    TimePoint reading = now_;
    now_ += step_;
    return reading;
  }
  void advance(Duration by) { now_ += by; }
  void set(TimePoint to) { now_ = to; }
  void set_step(Duration step) { step_ = step; }

 private:
  mutable TimePoint now_;
  Duration step_{0};
};

}  // namespace quorvalent::runtime::engine
