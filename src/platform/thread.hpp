#pragma once
// Threads with a name and a stack size of their own.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "common/result.hpp"

namespace quorvalent::platform {

class Thread {
 public:
  // A stack size of 0 keeps the platform's default.
  static constexpr std::size_t kDefaultStack = 0;

  // What a thread runs. Held by the thread alone, so it may own things that cannot be copied.
  class Body {
   public:
    virtual ~Body() = default;
    virtual void run() = 0;
  };

  // Starts `callable` on a new thread called `name` (cut to the length the system keeps) with a
  // stack of `stack_bytes`; the callable is moved into the thread. Gives the operating system's
  // error text when it refuses the thread. The callable must not let an exception escape.
  template <class Callable>
  static Result<Thread> start(std::string name, std::size_t stack_bytes, Callable&& callable) {
    struct Holder final : Body {
      explicit Holder(std::decay_t<Callable> callable) : held(std::move(callable)) {}
      void run() override { held(); }
      std::decay_t<Callable> held;
    };
    return launch(std::move(name), stack_bytes, std::make_unique<Holder>(std::forward<Callable>(callable)));
  }

  Thread() = default;
  Thread(Thread&& other) noexcept;
  Thread& operator=(Thread&& other) noexcept;
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // A thread never joined is let go: it goes on and cleans up after itself.
  ~Thread();

  bool joinable() const { return joinable_; }
  // Waits for the thread to finish.
  void join();
  // Lets the thread go without waiting for it.
  void detach();

 private:
  static Result<Thread> launch(std::string name, std::size_t stack_bytes, std::unique_ptr<Body> body);

  std::uintptr_t handle_ = 0;
  bool joinable_ = false;
};

}  // namespace quorvalent::platform
