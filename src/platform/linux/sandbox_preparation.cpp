#include "platform/linux/sandbox_preparation.hpp"

#include <dirent.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace quorvalent::platform::linux_sandbox {

void close_inherited_descriptors() {
  constexpr unsigned first = STDERR_FILENO + 1;
  if (syscall(SYS_close_range, first, ~0U, 0U) == 0) return;
  // A kernel older than close_range: every descriptor the limit allows, one by one.
  rlimit limit{};
  const rlim_t last = getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 65536;
  for (rlim_t fd = first; fd < last; ++fd) close(static_cast<int>(fd));
}

void load_lazy_state() {
  // The time zone is read from /etc/localtime (or TZ's file) on the first local-time
  // conversion; the engine's Date converts local time.
  tzset();
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
}

Result<void> check_single_threaded() {
  struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  std::unique_ptr<DIR, DirCloser> tasks(opendir("/proc/self/task"));
  // Without /proc the count is unknown; the step is taken at start-up before any thread.
  if (!tasks) return {};
  int threads = 0;
  while (const dirent* entry = readdir(tasks.get())) {
    if (entry->d_name[0] != '.') ++threads;
  }
  if (threads > 1)
    return fail("the process already runs " + std::to_string(threads) +
                " threads, and landlock would not confine the others");
  return {};
}

}  // namespace quorvalent::platform::linux_sandbox
