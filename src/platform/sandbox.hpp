#pragma once
// The operating system's confinement of this process, taken once before any plugin code runs.
#include <string>

namespace quorvalent::platform {

struct SandboxVerdict {
  enum class Kind { applied, not_available, failed };
  Kind kind;
  std::string reason;  // empty when applied
};

// The operating system's short lower-case name, as the host is told it.
const char* platform_name();

// Confines the process (every thread started afterwards inherits it).
SandboxVerdict apply_sandbox();

}  // namespace quorvalent::platform
