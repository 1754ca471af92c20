/*
 * Implements the lanes on one mutex shared by every lane and the writer, with two condition
 * variables: senders signal `frames_ready_` to wake the writer, and the writer signals `room_` to
 * wake senders waiting on a full lane. A lane is in `ready_` exactly when it holds frames, and
 * both `queue` and `take` keep that true.
 */
#include "supervisor/output_lanes.hpp"

#include <cstdint>
#include <utility>

namespace quorvalent::supervisor {

void OutputLane::send(std::string body) { lanes_.queue(*this, std::move(body)); }

bool OutputLane::full() const {
  std::lock_guard lock(lanes_.mutex_);
  // A full lane reads as not full once the writer has ended, so no sender waits on a writer that
  // will never drain it.
  return lanes_.writer_alive_ && bytes_ >= bound_;
}

void OutputLane::wait_for_room(const std::function<bool()>& give_up) {
  std::unique_lock lock(lanes_.mutex_);
  lanes_.room_.wait(lock, [&] { return !lanes_.writer_alive_ || bytes_ < bound_ || give_up(); });
}

void OutputLane::wake_waiters() {
  // Taken and released so that a waiter between its check and its wait does not miss the call.
  { std::lock_guard lock(lanes_.mutex_); }
  lanes_.room_.notify_all();
}

std::shared_ptr<OutputLane> OutputLanes::open_lane() {
  std::lock_guard lock(mutex_);
  // Lanes are never removed from `lanes_`, so the raw pointers held in `ready_` stay valid for as
  // long as this object lives.
  return lanes_.emplace_back(std::make_shared<OutputLane>(OutputLane::Key{}, *this, lane_bound_));
}

std::shared_ptr<OutputLane> OutputLanes::open_unbounded_lane() {
  std::lock_guard lock(mutex_);
  return lanes_.emplace_back(std::make_shared<OutputLane>(OutputLane::Key{}, *this, SIZE_MAX));
}

void OutputLanes::queue(OutputLane& lane, std::string body) {
  {
    std::lock_guard lock(mutex_);
    if (!writer_alive_) return;
    lane.bytes_ += body.size();
    lane.frames_.push_back(std::move(body));
    // A lane already in `ready_` is not added a second time, so each lane appears there at most
    // once.
    if (lane.ready_) return;  // the writer will come to it
    lane.ready_ = true;
    ready_.push_back(&lane);
  }
  frames_ready_.notify_one();
}

bool OutputLanes::take(std::deque<std::string>& batch) {
  bool made_room = false;
  {
    std::unique_lock lock(mutex_);
    frames_ready_.wait(lock, [&] { return !ready_.empty() || finished_ || !writer_alive_; });
    if (ready_.empty()) return false;
    // One round: every lane ready now gives one slice; a lane with more goes to the back.
    for (std::size_t round = ready_.size(); round > 0; --round) {
      OutputLane* lane = ready_.front();
      ready_.pop_front();
      const bool was_full = lane->bytes_ >= lane->bound_;
      std::size_t taken = 0;
      // `taken == 0` lets a single frame larger than the slice still go out.
      while (!lane->frames_.empty() && (taken == 0 || taken < slice_)) {
        taken += lane->frames_.front().size();
        batch.push_back(std::move(lane->frames_.front()));
        lane->frames_.pop_front();
      }
      lane->bytes_ -= taken;
      // Waiters are woken only when this lane drops from at or over its bound to under it.
      if (was_full && lane->bytes_ < lane->bound_) made_room = true;
      if (lane->frames_.empty()) {
        lane->ready_ = false;
      } else {
        ready_.push_back(lane);
      }
    }
  }
  if (made_room) room_.notify_all();
  return true;
}

void OutputLanes::finish() {
  {
    std::lock_guard lock(mutex_);
    finished_ = true;
  }
  frames_ready_.notify_all();
}

void OutputLanes::writer_ended() {
  // Frames are moved here so they are destroyed after the lock is released.
  std::deque<std::string> dropped;
  {
    std::lock_guard lock(mutex_);
    writer_alive_ = false;
    for (OutputLane* lane : ready_) {
      for (auto& frame : lane->frames_) dropped.push_back(std::move(frame));
      lane->frames_.clear();
      lane->bytes_ = 0;
      lane->ready_ = false;
    }
    ready_.clear();
  }
  room_.notify_all();
  frames_ready_.notify_all();
}

}  // namespace quorvalent::supervisor
