#pragma once
// The host program the tests drive: the binary this build made, unless QPH_TEST_HOST_PROGRAM
// names another. scripts/test --windows points it at a script that runs the Windows build under
// Wine and sets QPH_TEST_HOST_PLATFORM to "windows", the platform that program reports.
#include <cstdlib>
#include <optional>
#include <string>

#include "platform/memory_checker.hpp"

namespace quorvalent::testing {

inline std::string host_program() {
  const char* program = std::getenv("QPH_TEST_HOST_PROGRAM");
  return program != nullptr && *program != '\0' ? std::string(program) : std::string(QPH_HOST_BINARY);
}

// "linux" or "windows", as the program says in Hello.
inline std::string host_platform() {
  const char* platform = std::getenv("QPH_TEST_HOST_PLATFORM");
  return platform != nullptr && *platform != '\0' ? std::string(platform) : std::string("linux");
}

inline bool host_is_windows() { return host_platform() == "windows"; }

// Why the host runs plugins without a sandbox; none when it applies one.
inline std::optional<std::string> host_no_sandbox_reason() {
  if (host_is_windows()) return std::string("windows has no plugin sandbox yet");
  if (platform::kSanitizerBuild) return std::string(platform::kSanitizerBuildReason);
  return std::nullopt;
}

}  // namespace quorvalent::testing
