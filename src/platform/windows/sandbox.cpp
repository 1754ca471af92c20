/*
 * Windows confines nothing: apply_sandbox always reports not_available with a reason naming the
 * platform.
 */
#include "platform/sandbox.hpp"

#include <string>

namespace quorvalent::platform {

const char* platform_name() { return "windows"; }

SandboxVerdict apply_sandbox() {
  return {SandboxVerdict::Kind::not_available, std::string(platform_name()) + " has no plugin sandbox yet"};
}

}  // namespace quorvalent::platform
