#include "platform/thread.hpp"

#include <pthread.h>
#include <sys/prctl.h>

#include <cstring>
#include <memory>
#include <utility>

namespace quorvalent::platform {
namespace {

// The kernel keeps 15 bytes of a thread's name (16 with the terminating NUL).
constexpr std::size_t kNameLimit = 15;

// A longer name is cut at the last whole UTF-8 character that fits.
std::string name_as_kept(std::string name) {
  if (name.size() <= kNameLimit) return name;
  std::size_t cut = kNameLimit;
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  name.resize(cut);
  return name;
}

struct Launch {
  std::string name;
  std::unique_ptr<Thread::Body> body;
};

void* thread_main(void* raw) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(raw));
  // Named from inside the thread with prctl: it needs no access to /proc, which the sandbox
  // forbids, and a confined thread may still name itself.
  ::prctl(PR_SET_NAME, launch->name.c_str(), 0, 0, 0);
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
  auto launch = std::make_unique<Launch>(Launch{name_as_kept(std::move(name)), std::move(body)});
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
