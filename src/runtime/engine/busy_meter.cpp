#include "runtime/engine/busy_meter.hpp"

#include <limits>

namespace quorvalent::runtime::engine {
namespace {

// The instant `limit_ms` after `start`, kept short of the clock's end for huge limits.
TimePoint deadline_after(TimePoint start, std::uint64_t limit_ms) {
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(TimePoint::max() - start).count();
  if (room <= 0) return TimePoint::max();
  if (limit_ms >= static_cast<std::uint64_t>(room)) return TimePoint::max();
  return start + std::chrono::milliseconds(limit_ms);
}

}  // namespace

void BusyMeter::start() {
  start_ = clock_->now();
  waited_ = Duration::zero();
  if (watch_) watch_->turn_started(*start_, deadline_after(*start_, limit_ms_));
  // A plugin whose turn was cut runs no further JavaScript: the next turn stops at its first poll.
  if (ended_ && wake_) wake_();
}

void BusyMeter::waited(Duration time) {
  if (!start_ || time <= Duration::zero()) return;
  waited_ += time;
  if (watch_) watch_->turn_started(*start_, deadline_after(*start_ + waited_, limit_ms_));
}

void BusyMeter::stop() {
  start_.reset();
  if (watch_) watch_->turn_ended();
}

bool BusyMeter::check() {
  if (!start_) return false;
  if (ended_) return true;
  const TimePoint now = clock_->now();
  const auto elapsed = now - *start_ - waited_;
  // Compared in milliseconds with the remainder, so a limit near 2^64 ms cannot overflow.
  const auto whole_ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed);
  const auto whole = static_cast<std::uint64_t>(whole_ms.count());
  if (elapsed > Duration::zero() && (whole > limit_ms_ || (whole == limit_ms_ && elapsed > whole_ms))) {
    exceeded_ = true;
    return true;
  }
  if (end_) {
    if (auto cut = end_->cut_at(*start_); cut && now >= *cut) {
      ended_ = true;
      return true;
    }
  }
  return false;
}

void BusyMeter::end_on(std::shared_ptr<const EndRequest> request) {
  end_ = std::move(request);
  if (watch_) watch_->set_end_request(end_);
}

void BusyMeter::watch(std::function<void()> wake) {
  wake_ = std::move(wake);
  if (!clock_->steady()) return;
  watch_ = std::make_unique<Watchdog::Entry>(wake_);
  watch_->set_end_request(end_);
}

}  // namespace quorvalent::runtime::engine
