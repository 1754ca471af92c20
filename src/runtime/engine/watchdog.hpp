#pragma once
// One thread for the whole process that makes sure an engine asks its interrupt handler in time.
// The engine asks it on its own only after a count of jumps and calls, which a script spending
// its time inside long built-in operations takes minutes to reach. The watchdog sleeps until the
// earliest moment a running turn is due to stop (its busy limit, or an end request's cut) and
// then tells that engine to ask at once (`wake`); the engine's handler still decides.
//
// Starting and ending a turn costs two atomic stores and a load; the thread is woken only when a
// turn is due sooner than it planned to wake.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "runtime/engine/clock.hpp"
#include "runtime/engine/end_request.hpp"

namespace quorvalent::runtime::engine {

class Watchdog {
 public:
  // One engine's place with the watchdog: the turn it runs, if any. Registered while it lives;
  // once it is destroyed, `wake` is never called again.
  class Entry {
   public:
    // `wake` runs on the watchdog's thread and must only signal (it may not block or throw).
    explicit Entry(std::function<void()> wake);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

    // Turns are on the steady clock. `end` (optional) may cut the turn; it must outlive the entry.
    void turn_started(TimePoint start, TimePoint deadline);
    void turn_ended();
    void set_end_request(std::shared_ptr<const EndRequest> end);

   private:
    friend class Watchdog;
    // When the running turn (started at `start`) is due to stop.
    TimePoint due(TimePoint start) const;

    Watchdog& watchdog_;
    std::function<void()> wake_;
    std::shared_ptr<const EndRequest> end_;
    // Nanoseconds of the steady clock; start 0 while no turn runs.
    std::atomic<std::int64_t> start_ns_{0};
    std::atomic<std::int64_t> deadline_ns_{0};
    // The watchdog's own memory of the last due moment it woke this entry for (under its mutex).
    std::int64_t woken_start_ns_ = 0;
    TimePoint woken_due_{};
  };

  static Watchdog& instance();

  // Looks at every entry again now (an end request was raised).
  void look_again();

  ~Watchdog();

 private:
  Watchdog() = default;
  void add(Entry* entry);
  void remove(Entry* entry);
  // A turn due at `due` started: wakes the thread when it planned to sleep past it.
  void turn_due(TimePoint due);
  void run();

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Entry*> entries_;
  // When the thread will next look, in nanoseconds of the steady clock; max while it sleeps
  // without a deadline or is scanning.
  std::atomic<std::int64_t> next_look_ns_{INT64_MAX};
  std::thread thread_;
  bool started_ = false;
  bool ending_ = false;
};

}  // namespace quorvalent::runtime::engine
