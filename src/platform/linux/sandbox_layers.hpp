#pragma once
// How the two layers of the Linux sandbox combine into one verdict. Pure, so every
// combination can be tested without the kernel's cooperation.
#include <string>

#include "platform/sandbox.hpp"

namespace quorvalent::platform::linux_sandbox {

// What became of one layer.
struct LayerOutcome {
  enum class Kind {
    in_force,     // the layer confines the process
    unavailable,  // the kernel does not offer it; nothing was changed
    failed,       // it was offered but could not be put in force
  };
  Kind kind;
  std::string reason;  // why unavailable or failed; empty when in force

  static LayerOutcome in_force() { return {Kind::in_force, {}}; }
  static LayerOutcome unavailable(std::string why) { return {Kind::unavailable, std::move(why)}; }
  static LayerOutcome failed(std::string why) { return {Kind::failed, std::move(why)}; }
};

// The sandbox is applied only when both layers are in force. A layer that failed part way
// leaves the process in a state nobody chose, so nothing may run. When the kernel offers only
// one layer, that layer still confines the process, but plugins are not called sandboxed.
SandboxVerdict combine_layers(const LayerOutcome& landlock, const LayerOutcome& syscall_filter);

}  // namespace quorvalent::platform::linux_sandbox
