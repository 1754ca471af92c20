// Confines itself, then does on several threads what a plugin group does at run time, and
// checks that every refused call comes back as an error value instead of ending the process.
// Prints the checks that failed, then "done".
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/sandbox.hpp"
#include "quickjs.h"

namespace {

// Shared by every thread and guarded by failures_lock. main reads it only after check_threads has
// joined the threads it started.
std::mutex failures_lock;
std::vector<std::string> failures;

void check(bool ok, const std::string& what) {
  if (ok) return;
  std::lock_guard<std::mutex> hold(failures_lock);
  failures.push_back(what + " (errno " + std::to_string(errno) + ")");
}

// A refused call must fail with exactly this error and leave the process running.
void expect_refused(long result, int expected_errno, const std::string& what) {
  // Saved before the message is built, because the string allocations in the next argument can
  // change errno.
  const int error = errno;
  check(result == -1 && error == expected_errno,
        what + " gave " + std::to_string(result) + " with errno " + std::to_string(error));
}

long local_offset_seconds() {
  // A fixed instant, so the offset depends only on the time zone.
  std::time_t now = 1700000000;
  std::tm local{};
  localtime_r(&now, &local);
  // tm_gmtoff is the offset east of UTC, in seconds, at that instant.
  return local.tm_gmtoff;
}

std::string current_thread_name() {
  char name[16] = {};
  prctl(PR_GET_NAME, name, 0, 0, 0);
  return name;
}

// An unbounded queue with a blocking receive and a receive with a deadline, as threads use.
class Queue {
 public:
  void push(std::string item) {
    {
      std::lock_guard<std::mutex> hold(lock_);
      items_.push_back(std::move(item));
    }
    // Notified after the lock is released, so the woken receiver does not immediately block on it.
    ready_.notify_one();
  }
  bool pop_until(std::chrono::steady_clock::time_point deadline, std::string& item) {
    std::unique_lock<std::mutex> hold(lock_);
    if (!ready_.wait_until(hold, deadline, [&] { return !items_.empty(); })) return false;
    item = std::move(items_.front());
    items_.pop_front();
    return true;
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  std::deque<std::string> items_;
};

void run_engine(const std::string& plugin) {
  // Each call makes its own runtime and context, so the plugin threads share no engine state.
  JSRuntime* runtime = JS_NewRuntime();
  check(runtime != nullptr, plugin + ": the engine runtime");
  if (!runtime) return;
  JS_SetMaxStackSize(runtime, 1024 * 1024);
  JSContext* context = JS_NewContext(runtime);
  // The script allocates twenty thousand objects and round-trips them through JSON. It also
  // formats a local date, runs a regular expression and draws a random number. Its last expression
  // is the value checked below.
  const char* source =
      "let items = [];"
      "for (let i = 0; i < 20000; i++) items.push({i, text: 'item ' + i, when: new Date(i * 1000)});"
      "const text = JSON.stringify(items);"
      "const parsed = JSON.parse(text);"
      "const local = new Date(0).toString() + new Date(0).getTimezoneOffset();"
      "const found = /item (\\d+)7$/.exec(parsed[19997].text)[1];"
      "parsed.length === 20000 && found === '1999' && local.length > 0 && Math.random() < 1";
  JSValue value = JS_Eval(context, source, std::strlen(source), "<probe>", JS_EVAL_TYPE_GLOBAL);
  // JS_ToBool gives 1 only for a truthy value, so an exception and a false result both fail the
  // check.
  check(!JS_IsException(value) && JS_ToBool(context, value) == 1, plugin + ": the engine ran a script");
  JS_FreeValue(context, value);
  JS_FreeContext(context);
  JS_FreeRuntime(runtime);
}

struct PluginThread {
  PluginThread(std::string plugin, Queue& ready_queue) : name(std::move(plugin)), ready(ready_queue) {}
  std::string name;
  Queue inbox;
  Queue& ready;  // told when the thread waits for its shutdown
  pthread_t thread{};
};

void* plugin_main(void* argument) {
  auto* plugin = static_cast<PluginThread*>(argument);
  const std::string label = "plugin " + plugin->name;
  // A thread names itself with prctl: the kernel keeps the first 15 bytes.
  prctl(PR_SET_NAME, label.c_str(), 0, 0, 0);
  // For the label "plugin notes" all 12 bytes survive; the long plugin name is cut after the
  // label's first 15 bytes.
  check(current_thread_name() == label.substr(0, 15), label + ": the thread name");
  try {
    // Throws and catches inside the confined thread, so exception unwinding runs under the
    // sandbox.
    throw std::runtime_error("thrown inside a plugin thread");
  } catch (const std::runtime_error&) {
  }
  run_engine(plugin->name);
  std::string message;
  // Nothing arrives in time: the deadline passes.
  check(!plugin->inbox.pop_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(20), message),
        label + ": a receive with a deadline timed out");
  // Sent only after the timed receive above. check_threads pushes shutdown only after collecting
  // every ready, so that receive cannot take the shutdown and fail.
  plugin->ready.push(plugin->name);
  check(plugin->inbox.pop_until(std::chrono::steady_clock::now() + std::chrono::seconds(30), message) &&
            message == "shutdown",
        label + ": a message arrived");
  return nullptr;
}

void check_threads() {
  Queue ready;
  std::vector<std::unique_ptr<PluginThread>> plugins;
  for (const char* name :
       {"notes", "a-plugin-with-a-rather-long-name", "\xc3\xa9t\xc3\xa9-\xc3\xa9t\xc3\xa9-\xc3\xa9t\xc3\xa9"})
    plugins.push_back(std::make_unique<PluginThread>(name, ready));
  // The stack size is set through attributes, so thread creation has to map an 8 MiB stack while
  // confined.
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  for (auto& plugin : plugins) {
    // Each PluginThread is owned on the heap, so the pointer handed to the thread stays valid
    // however the vector grows.
    int started = pthread_create(&plugin->thread, &attributes, plugin_main, plugin.get());
    check(started == 0, "a plugin thread with an 8 MiB stack started: " + std::string(std::strerror(started)));
    // Resetting marks a thread that never started, so the ready and join loops skip it.
    if (started != 0) plugin.reset();
  }
  pthread_attr_destroy(&attributes);

  Queue written;
  std::thread writer([&] {
    // This thread names itself with pthread_setname_np rather than prctl, as the plugin threads
    // do.
    check(pthread_setname_np(pthread_self(), "writer") == 0 && current_thread_name() == "writer",
          "the writer thread named itself");
    std::string frame;
    while (written.pop_until(std::chrono::steady_clock::now() + std::chrono::seconds(30), frame) && frame != "end") {
      // Both parts have length zero, so writev should return 0. Nothing reaches standard output,
      // which carries only the final report.
      iovec parts[2] = {{frame.data(), 0}, {frame.data(), 0}};
      check(writev(STDOUT_FILENO, parts, 2) == 0, "writev of nothing to standard output");
    }
  });
  for (int i = 0; i < 100; ++i) written.push("frame");
  written.push("end");
  writer.join();

  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  for (auto& plugin : plugins) {
    if (!plugin) continue;
    std::string name;
    // Names are only counted, not matched: each successful receive stands for one waiting thread.
    // Each receive is bounded at 60 seconds.
    check(ready.pop_until(std::chrono::steady_clock::now() + std::chrono::seconds(60), name), "a plugin got ready");
  }
  for (auto& plugin : plugins) {
    if (!plugin) continue;
    // A thread gets its shutdown only after all threads reported ready. It is then joined before
    // the next thread gets its message.
    plugin->inbox.push("shutdown");
    check(pthread_join(plugin->thread, nullptr) == 0, "a plugin thread was joined");
  }
}

void check_memory() {
  constexpr std::size_t kLarge = 64 * 1024 * 1024;
  auto* large = static_cast<char*>(std::malloc(kLarge));
  check(large != nullptr, "a 64 MiB allocation");
  if (large) {
    // Writing every byte makes the memory really be used, not only reserved.
    std::memset(large, 1, kLarge);
    large = static_cast<char*>(std::realloc(large, 2 * kLarge));
    check(large != nullptr, "a 128 MiB reallocation");
    std::free(large);
  }
  std::vector<std::unique_ptr<std::string>> many;
  for (int i = 0; i < 100000; ++i) many.push_back(std::make_unique<std::string>(100, 'x'));
  void* mapped = mmap(nullptr, 1 << 20, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  check(mapped != MAP_FAILED, "an anonymous mapping");
  if (mapped != MAP_FAILED) {
    check(madvise(mapped, 1 << 20, MADV_DONTNEED) == 0, "madvise");
    check(mprotect(mapped, 4096, PROT_NONE) == 0, "mprotect to no access");
    // Removing access is allowed, but making the same page executable is refused with EPERM.
    expect_refused(mprotect(mapped, 4096, PROT_READ | PROT_EXEC), EPERM, "mprotect to executable");
    munmap(mapped, 1 << 20);
  }
  void* executable = mmap(nullptr, 4096, PROT_READ | PROT_EXEC, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // errno is read right after mmap. The && skips that read when the mapping unexpectedly
  // succeeded.
  check(executable == MAP_FAILED && errno == EPERM, "an executable mapping is refused");
}

void check_services(long expected_offset) {
  unsigned char bytes[32];
  check(getrandom(bytes, sizeof bytes, 0) == static_cast<ssize_t>(sizeof bytes), "getrandom");
  check(local_offset_seconds() == expected_offset, "local time uses the time zone loaded before the sandbox");
  timespec now{};
  check(clock_gettime(CLOCK_MONOTONIC, &now) == 0 && clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0, "the clocks");
  pollfd input{STDIN_FILENO, POLLIN, 0};
  check(poll(&input, 1, 0) >= 0, "poll on standard input");
  const timespec no_wait{};
  check(ppoll(&input, 1, &no_wait, nullptr) >= 0, "ppoll on standard input");
  check(sched_yield() == 0, "sched_yield");
  check(fcntl(STDIN_FILENO, F_GETFL) >= 0, "fcntl F_GETFL");
}

void check_refusals() {
  expect_refused(open("/etc/hosts", O_RDONLY | O_CLOEXEC), EPERM, "open");
  expect_refused(openat(AT_FDCWD, "/proc/self/status", O_RDONLY | O_CLOEXEC), EPERM, "openat");
  struct stat info {};
  expect_refused(stat("/etc/hosts", &info), EPERM, "stat of a path");
  expect_refused(socket(AF_INET, SOCK_STREAM, 0), EPERM, "an internet socket");
  expect_refused(socket(AF_UNIX, SOCK_STREAM, 0), EPERM, "a unix socket");
  expect_refused(fork(), EPERM, "fork");
  // clone3 is expected to fail with ENOSYS, unlike the EPERM that every other refusal here gives.
  expect_refused(syscall(SYS_clone3, nullptr, 0), ENOSYS, "clone3");
  expect_refused(syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0), EPERM, "clone of a process");
  // Thread flags alone do not make the clone allowed when a new network namespace is asked for.
  expect_refused(syscall(SYS_clone, CLONE_THREAD | CLONE_SIGHAND | CLONE_VM | CLONE_NEWNET, 0, 0, 0, 0), EPERM,
                 "clone of a thread in a new namespace");
  char* const argv[] = {const_cast<char*>("/bin/sh"), nullptr};
  expect_refused(execve("/bin/sh", argv, nullptr), EPERM, "execve");
  expect_refused(unshare(CLONE_NEWUSER), EPERM, "unshare");
  // Naming a thread through prctl stays allowed, as plugin_main relies on; other prctl options are
  // refused.
  expect_refused(prctl(PR_SET_DUMPABLE, 1, 0, 0, 0), EPERM, "prctl other than naming");
  // Signal 0 only tests permission and sends nothing; even that is refused for the parent.
  expect_refused(kill(getppid(), 0), EPERM, "kill");
  expect_refused(syscall(SYS_tgkill, getppid(), getppid(), 0), EPERM, "tgkill of another process");
  winsize size{};
  expect_refused(ioctl(STDIN_FILENO, TIOCGWINSZ, &size), EPERM, "ioctl");
  expect_refused(fcntl(STDIN_FILENO, F_DUPFD, 10), EPERM, "fcntl F_DUPFD");
}

}  // namespace

// The only argument: the local time offset in seconds the time zone of TZ gives, which the
// sandbox must have loaded before it closed the file system.
int main(int argc, char** argv) {
  if (argc != 2) return 64;
  // strtol without an end pointer turns text that is not a number into 0.
  const long expected_offset = std::strtol(argv[1], nullptr, 10);
  // Applied before any other thread starts, so every thread created later runs confined.
  const quorvalent::platform::SandboxVerdict verdict = quorvalent::platform::apply_sandbox();
  if (verdict.kind != quorvalent::platform::SandboxVerdict::Kind::applied) {
    std::printf("not sandboxed: %s\n", verdict.reason.c_str());
    return 3;
  }
  check_threads();
  check_memory();
  check_services(expected_offset);
  check_refusals();
  std::string report;
  // The report is built whole, one line per failure, and written only after every check has run.
  for (const std::string& failure : failures) report += "failed: " + failure + "\n";
  report += "done\n";
  const char* data = report.data();
  std::size_t left = report.size();
  // write may take fewer bytes than asked, so the loop continues from where the last call stopped.
  while (left > 0) {
    ssize_t wrote = write(STDOUT_FILENO, data, left);
    if (wrote <= 0) return 1;
    data += wrote;
    left -= static_cast<std::size_t>(wrote);
  }
  // Exits with 0 only when no check failed; the report says which checks did.
  return failures.empty() ? 0 : 1;
}
