#include "platform/sandbox.hpp"

namespace quorvalent::platform {

const char* platform_name() { return "linux"; }

SandboxVerdict apply_sandbox() {
  return {SandboxVerdict::Kind::not_available, "this build does not confine plugins on linux yet"};
}

}  // namespace quorvalent::platform
