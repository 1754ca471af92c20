#include "platform/thread.hpp"

#include <pthread.h>

#include <cstring>
#include <memory>
#include <utility>

#include "platform/thread_name.hpp"

namespace quorvalent::platform {
namespace {

struct Launch {
  std::string name;
  std::unique_ptr<Thread::Body> body;
};

void* thread_main(void* raw) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(raw));
  // A thread can only name itself once the process is confined.
  name_this_thread(launch->name);
  std::unique_ptr<Thread::Body> body = std::move(launch->body);
  launch.reset();
  body->run();
  return nullptr;
}

}  // namespace

Result<Thread> Thread::launch(std::string name, std::size_t stack_bytes, std::unique_ptr<Body> body) {
  pthread_attr_t attr;
  if (int err = pthread_attr_init(&attr); err != 0) return fail(std::strerror(err));
  struct AttrGuard {
    pthread_attr_t* attr;
    ~AttrGuard() { pthread_attr_destroy(attr); }
  } guard{&attr};
  if (stack_bytes != kDefaultStack) {
    if (int err = pthread_attr_setstacksize(&attr, stack_bytes); err != 0) return fail(std::strerror(err));
  }
  auto launch = std::make_unique<Launch>(Launch{std::move(name), std::move(body)});
  pthread_t handle;
  if (int err = pthread_create(&handle, &attr, thread_main, launch.get()); err != 0) return fail(std::strerror(err));
  launch.release();  // the new thread owns it now
  Thread thread;
  thread.handle_ = static_cast<std::uintptr_t>(handle);
  thread.joinable_ = true;
  return thread;
}

Thread::Thread(Thread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    detach();
    handle_ = std::exchange(other.handle_, 0);
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

Thread::~Thread() { detach(); }

void Thread::join() {
  if (!joinable_) return;
  pthread_join(static_cast<pthread_t>(handle_), nullptr);
  joinable_ = false;
}

void Thread::detach() {
  if (!joinable_) return;
  pthread_detach(static_cast<pthread_t>(handle_));
  joinable_ = false;
}

}  // namespace quorvalent::platform
