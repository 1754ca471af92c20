#pragma once
// What the benchmarks that drive the built binary measure of it from outside: frames written by
// hand, and the CPU time the process has used.
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "support/frame_bytes.hpp"

namespace quorvalent::testing {

inline std::string with_prefix(const std::string& body) { return framed(body); }

// CPU time the process has used so far, in milliseconds (user and system, all threads).
inline double process_cpu_ms(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  double ticks = 0;
  for (int index = 3; fields >> field; ++index) {
    if (index == 14 || index == 15) ticks += std::stod(field);
    if (index == 15) break;
  }
  return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// CPU time the process's live threads have used so far, in milliseconds, to the nanosecond (the
// scheduler's own count): threads that have ended are not in it, so it measures a span in which
// no thread ends, finer than the clock ticks of process_cpu_ms.
inline double live_threads_cpu_ms(int pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  double total_ns = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double run_ns = 0;
    if (schedstat >> run_ns) total_ns += run_ns;
  }
  return total_ns / 1e6;
}

}  // namespace quorvalent::testing
