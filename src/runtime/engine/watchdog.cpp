#include "runtime/engine/watchdog.hpp"

#include <algorithm>
#include <system_error>

namespace quorvalent::runtime::engine {
namespace {

std::int64_t ns_of(TimePoint instant) { return instant.time_since_epoch().count(); }
TimePoint instant_of(std::int64_t ns) { return TimePoint{Duration(ns)}; }

}  // namespace

Watchdog& Watchdog::instance() {
  static Watchdog watchdog;
  return watchdog;
}

Watchdog::~Watchdog() {
  {
    std::lock_guard lock(mutex_);
    ending_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

Watchdog::Entry::Entry(std::function<void()> wake) : watchdog_(Watchdog::instance()), wake_(std::move(wake)) {
  watchdog_.add(this);
}

Watchdog::Entry::~Entry() { watchdog_.remove(this); }

void Watchdog::Entry::set_end_request(std::shared_ptr<const EndRequest> end) {
  std::lock_guard lock(watchdog_.mutex_);
  end_ = std::move(end);
}

void Watchdog::Entry::turn_started(TimePoint start, TimePoint deadline) {
  // The deadline first: a scan that sees the new start also sees its deadline.
  deadline_ns_.store(ns_of(deadline));
  start_ns_.store(std::max<std::int64_t>(1, ns_of(start)));
  watchdog_.turn_due(deadline);
}

void Watchdog::Entry::turn_ended() { start_ns_.store(0); }

TimePoint Watchdog::Entry::due(TimePoint start) const {
  TimePoint due = instant_of(deadline_ns_.load());
  if (end_) {
    if (auto cut = end_->cut_at(start)) due = std::min(due, *cut);
  }
  return due;
}

void Watchdog::add(Entry* entry) {
  std::lock_guard lock(mutex_);
  entries_.push_back(entry);
  if (started_) return;
  started_ = true;
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Without the thread, engines still ask their handler after their count of jumps and calls.
  }
}

void Watchdog::remove(Entry* entry) {
  std::lock_guard lock(mutex_);
  std::erase(entries_, entry);
}

void Watchdog::turn_due(TimePoint due) {
  // Ordered against the thread's own store of its next look: either its scan sees this turn, or
  // this load sees the moment it planned after the scan (or the max it stores before scanning).
  if (ns_of(due) >= next_look_ns_.load()) return;
  std::lock_guard lock(mutex_);
  changed_.notify_one();
}

void Watchdog::look_again() {
  // Under the lock, so a scan running now finishes first and then gets the notice.
  std::lock_guard lock(mutex_);
  changed_.notify_one();
}

void Watchdog::run() {
  std::unique_lock lock(mutex_);
  while (!ending_) {
    next_look_ns_.store(INT64_MAX);
    const TimePoint now = steady_clock().now();
    std::optional<TimePoint> next;
    for (Entry* entry : entries_) {
      const std::int64_t start_ns = entry->start_ns_.load();
      if (start_ns == 0) continue;
      const TimePoint due = entry->due(instant_of(start_ns));
      if (due <= now) {
        // Once per turn and due moment: the handler decides, and a turn it lets go on has ended.
        if (entry->woken_start_ns_ != start_ns || entry->woken_due_ != due) {
          entry->woken_start_ns_ = start_ns;
          entry->woken_due_ = due;
          entry->wake_();
        }
      } else if (!next || due < *next) {
        next = due;
      }
    }
    if (next) {
      next_look_ns_.store(ns_of(*next));
      changed_.wait_until(lock, *next);
    } else {
      changed_.wait(lock);
    }
  }
}

}  // namespace quorvalent::runtime::engine
