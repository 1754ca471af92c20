#pragma once
// The frames waiting for the writer: one lane per plugin name and one for the group's own
// frames. The writer serves the lanes in turn, a slice of each lane that has frames, so a plugin
// that floods the channel delays another plugin's frame by at most one slice of its own. A
// plugin lane holds a bounded number of bytes: a plugin whose lane is over the bound waits for
// room (see channel::OutputRoom), so a host that reads slowly, or not at all, holds the plugin
// back instead of growing the process. Nothing a lane accepted is dropped or reordered while the
// writer lives.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "common/mebibytes.hpp"

namespace quorvalent::supervisor {

class OutputLanes;

class OutputLane {
 public:
  // Only OutputLanes opens lanes; the key lets it use std::make_shared.
  class Key {
    friend class OutputLanes;
    explicit Key() = default;
  };
  OutputLane(Key, OutputLanes& lanes, std::size_t bound) : lanes_(lanes), bound_(bound) {}

  // Queues one frame body; never blocks. Dropped once the writer has ended.
  void send(std::string body);
  // True while the bytes queued and not yet taken by the writer are at or over the bound.
  bool full() const;
  // Waits until the lane is under its bound, the writer has ended, or `give_up` says so (it is
  // asked again whenever `wake_waiters` is called).
  void wait_for_room(const std::function<bool()>& give_up);
  // Makes every waiter ask its `give_up` again.
  void wake_waiters();

 private:
  friend class OutputLanes;

  OutputLanes& lanes_;
  const std::size_t bound_;
  // Guarded by the lanes' mutex.
  std::deque<std::string> frames_;
  std::size_t bytes_ = 0;
  bool ready_ = false;  // in the writer's list of lanes with frames
};

class OutputLanes {
 public:
  // A plugin lane holds this many bytes before its plugin waits.
  static constexpr std::size_t kLaneBoundBytes = kBytesPerMiB;
  // The writer takes frames from one lane until it has this many bytes, and at least one frame.
  static constexpr std::size_t kSliceBytes = 64 * 1024;

  explicit OutputLanes(std::size_t lane_bound = kLaneBoundBytes, std::size_t slice = kSliceBytes)
      : lane_bound_(lane_bound), slice_(slice) {}
  OutputLanes(const OutputLanes&) = delete;
  OutputLanes& operator=(const OutputLanes&) = delete;

  // A lane whose senders wait for room past the bound, or one that never makes them wait.
  std::shared_ptr<OutputLane> open_lane();
  std::shared_ptr<OutputLane> open_unbounded_lane();

  // The writer's side. Waits for frames, then moves one slice of every lane that has frames into
  // `batch`, the lanes in the order they became ready. Gives false once `finish` was called and
  // every lane is empty.
  bool take(std::deque<std::string>& batch);
  // Nothing more will be sent: the writer ends once every lane is empty.
  void finish();
  // The writer has ended: what is queued is dropped, later sends are dropped, no sender waits.
  void writer_ended();

 private:
  friend class OutputLane;
  void queue(OutputLane& lane, std::string body);

  const std::size_t lane_bound_;
  const std::size_t slice_;
  mutable std::mutex mutex_;
  std::condition_variable frames_ready_;
  std::condition_variable room_;
  // Every lane opened (a plugin's lane serves each instance of that name); the ready ones point
  // into it.
  std::deque<std::shared_ptr<OutputLane>> lanes_;
  std::deque<OutputLane*> ready_;
  bool finished_ = false;
  bool writer_alive_ = true;
};

}  // namespace quorvalent::supervisor
