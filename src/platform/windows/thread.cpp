/*
 * Starts named threads on Windows with _beginthreadex. launch packs the UTF-16 name and the body
 * into a heap Launch record, whose ownership passes to the new thread; thread_main names the
 * thread where the system can, frees the record and runs the body. Thread holds only the handle:
 * join waits and then closes it, while detach, the destructor and move assignment close it without
 * waiting and leave the thread running.
 */
#include "platform/thread.hpp"

#include <process.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <utility>

#include "platform/windows/system_error.hpp"

namespace quorvalent::platform {
namespace {

struct Launch {
  std::wstring name;
  std::unique_ptr<Thread::Body> body;
};

using SetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PCWSTR);

// SetThreadDescription came with Windows 10 (1607); where it is missing the thread stays unnamed.
SetThreadDescriptionFunction set_thread_description() {
  // Looked up once; kernel32 is always loaded, so GetModuleHandleW needs no matching release.
  static const SetThreadDescriptionFunction function = [] {
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (kernel == nullptr) return SetThreadDescriptionFunction{};
    return reinterpret_cast<SetThreadDescriptionFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(kernel, "SetThreadDescription")));
  }();
  return function;
}

unsigned __stdcall thread_main(void* raw) {
  std::unique_ptr<Launch> launch(static_cast<Launch*>(raw));
  if (auto describe = set_thread_description()) describe(GetCurrentThread(), launch->name.c_str());
  // The body is moved out and the record freed before running, so the name does not live as long
  // as the thread.
  std::unique_ptr<Thread::Body> body = std::move(launch->body);
  launch.reset();
  body->run();
  return 0;
}

}  // namespace

Result<Thread> Thread::launch(std::string name, std::size_t stack_bytes, std::unique_ptr<Body> body) {
  // _beginthreadex takes the size as unsigned, so a larger one is refused with the EINVAL text
  // instead of being cut short.
  if (stack_bytes > std::numeric_limits<unsigned>::max()) return fail(std::strerror(EINVAL));
  // A thread's description has no length limit, so the name is kept whole.
  auto launch = std::make_unique<Launch>(Launch{wide_text(name), std::move(body)});
  // The stack size is the reservation, as on Linux: pages are committed as the stack grows.
  const std::uintptr_t handle = _beginthreadex(nullptr, static_cast<unsigned>(stack_bytes), thread_main, launch.get(),
                                               STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  // On failure launch still owns the record and frees it.
  if (handle == 0) return fail(std::strerror(errno));
  launch.release();  // the new thread owns it now
  Thread thread;
  thread.handle_ = handle;
  thread.joinable_ = true;
  return thread;
}

Thread::Thread(Thread&& other) noexcept
    : handle_(std::exchange(other.handle_, 0)), joinable_(std::exchange(other.joinable_, false)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
  if (this != &other) {
    // The thread this object held is let go before it takes over the other's.
    detach();
    handle_ = std::exchange(other.handle_, 0);
    joinable_ = std::exchange(other.joinable_, false);
  }
  return *this;
}

Thread::~Thread() { detach(); }

void Thread::join() {
  if (!joinable_) return;
  WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), INFINITE);
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  joinable_ = false;
}

void Thread::detach() {
  if (!joinable_) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
  joinable_ = false;
}

}  // namespace quorvalent::platform
