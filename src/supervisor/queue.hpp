#pragma once
// An unbounded first-in-first-out queue between threads: any number of sending ends, one
// receiving end. Sending never blocks. A send after the receiving end is gone fails and hands
// the message back; the receiver sees the queue closed once every sending end is gone and
// everything sent was taken.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>

namespace quorvalent::supervisor {

template <class T>
class Sender;
template <class T>
class Receiver;

namespace queue_detail {

template <class T>
struct State {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<T> items;
  std::size_t senders = 1;
  bool receiver_alive = true;
};

}  // namespace queue_detail

struct TimedOut {};
struct Closed {};

// What a receive with a deadline gives.
template <class T>
using Received = std::variant<T, TimedOut, Closed>;

template <class T>
class Sender {
 public:
  Sender() = default;
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept = default;
  Sender& operator=(const Sender& other) {
    if (this != &other) *this = Sender(other);
    return *this;
  }
  Sender& operator=(Sender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~Sender() { release(); }

  // Queues `message`. Gives it back when the receiving end is gone.
  [[nodiscard]] std::optional<T> send(T message) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return std::optional<T>(std::move(message));
      state_->items.push_back(std::move(message));
    }
    state_->ready.notify_one();
    return std::nullopt;
  }

  // Lets go of this end; the queue closes when the last sending end lets go.
  void release() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->ready.notify_one();
    state_.reset();
  }

  explicit operator bool() const { return state_ != nullptr; }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_queue();
  explicit Sender(std::shared_ptr<queue_detail::State<T>> state) : state_(std::move(state)) {}

  std::shared_ptr<queue_detail::State<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver() = default;
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // Waits as long as it takes. Gives nothing once the queue is closed and empty.
  std::optional<T> receive() {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
    if (state_->items.empty()) return std::nullopt;
    return take(lock);
  }

  // Waits until `deadline` at the latest.
  Received<T> receive_until(std::chrono::steady_clock::time_point deadline) {
    std::unique_lock lock(state_->mutex);
    if (!state_->ready.wait_until(lock, deadline, [&] { return !state_->items.empty() || state_->senders == 0; }))
      return TimedOut{};
    if (state_->items.empty()) return Closed{};
    return take(lock);
  }

  // Waits like receive(), then moves everything queued into `into` at once. Gives false once the
  // queue is closed and empty.
  bool receive_all(std::deque<T>& into) {
    std::unique_lock lock(state_->mutex);
    state_->ready.wait(lock, [&] { return !state_->items.empty() || state_->senders == 0; });
    if (state_->items.empty()) return false;
    if (into.empty()) {
      into.swap(state_->items);
    } else {
      for (auto& item : state_->items) into.push_back(std::move(item));
      state_->items.clear();
    }
    return true;
  }

  // Ends the receiving side: later sends fail, and what was queued and not taken is dropped.
  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->items);
    }
    state_.reset();
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> make_queue();
  explicit Receiver(std::shared_ptr<queue_detail::State<T>> state) : state_(std::move(state)) {}

  T take(std::unique_lock<std::mutex>&) {
    T item = std::move(state_->items.front());
    state_->items.pop_front();
    return item;
  }

  std::shared_ptr<queue_detail::State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_queue() {
  auto state = std::make_shared<queue_detail::State<T>>();
  return {Sender<T>(state), Receiver<T>(std::move(state))};
}

}  // namespace quorvalent::supervisor
