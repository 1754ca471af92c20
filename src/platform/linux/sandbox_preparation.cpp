#include "platform/linux/sandbox_preparation.hpp"

#include <dirent.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace quorvalent::platform::linux_sandbox {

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
