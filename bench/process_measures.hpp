#pragma once
// What the benchmarks that drive the built binary measure of it from outside: frames written by
// hand, and the CPU time the process has used.
#include <unistd.h>

#include <cstdint>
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

}  // namespace quorvalent::testing
