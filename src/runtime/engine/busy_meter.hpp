#pragma once
// How long JavaScript has run in the current turn. The engine's interrupt handler asks it, now
// and then while a script runs, whether the turn must stop: because it has gone on longer than
// the limit, or because the host is ending the plugin (an end request) and the turn is cut.
//
// Watched (see `watch`), it also tells the process's watchdog when each turn is due to stop, so
// the handler is asked at that moment even while the script is inside a long built-in operation.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "runtime/engine/clock.hpp"
#include "runtime/engine/end_request.hpp"
#include "runtime/engine/watchdog.hpp"

namespace quorvalent::runtime::engine {

class BusyMeter {
 public:
  static constexpr std::uint64_t default_limit_ms = 10000;

  explicit BusyMeter(const Clock& clock) : clock_(&clock) {}

  void start();
  void stop();
  bool running() const { return start_.has_value(); }
  // Time the running turn spent waiting for the host to read its output: it does not count
  // toward the limit. An end request still cuts the turn from its real start.
  void waited(Duration time);

  std::uint64_t limit_ms() const { return limit_ms_; }
  void set_limit_ms(std::uint64_t ms) { limit_ms_ = ms; }

  // True when a turn is running and must stop: more than the limit has passed since it started
  // (that also sets the exceeded flag, which stays set), or an end request cut it (that sets the
  // ended flag, which stays set too: from then on every turn stops at once).
  bool check();
  bool exceeded() const { return exceeded_; }
  bool ended() const { return ended_; }

  // The request that may cut this meter's turns. Set before the first turn.
  void end_on(std::shared_ptr<const EndRequest> request);

  // Tells the process's watchdog about every turn from now on; `wake` makes the engine ask its
  // interrupt handler at once. Only a meter on the steady clock is watched (the watchdog keeps
  // real time). `unwatch` ends it: after it returns, `wake` is not called again.
  void watch(std::function<void()> wake);
  void unwatch() { watch_.reset(); }

  const Clock& clock() const { return *clock_; }

 private:
  const Clock* clock_;
  std::optional<TimePoint> start_;
  Duration waited_{};
  std::uint64_t limit_ms_ = default_limit_ms;
  bool exceeded_ = false;
  bool ended_ = false;
  std::shared_ptr<const EndRequest> end_;
  std::function<void()> wake_;
  std::unique_ptr<Watchdog::Entry> watch_;
};

}  // namespace quorvalent::runtime::engine
