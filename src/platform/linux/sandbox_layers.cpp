/*
 * Folds the outcomes of the Landlock layer and the system call filter into one verdict. A failure
 * in either layer wins, and Landlock's reason is checked first. When both layers are in force, the
 * verdict is applied; otherwise it is not_available, with a reason naming what is missing.
 */
#include "platform/linux/sandbox_layers.hpp"

namespace quorvalent::platform::linux_sandbox {

SandboxVerdict combine_layers(const LayerOutcome& landlock, const LayerOutcome& syscall_filter) {
  using Kind = LayerOutcome::Kind;
  if (landlock.kind == Kind::failed) return {SandboxVerdict::Kind::failed, landlock.reason};
  if (syscall_filter.kind == Kind::failed) return {SandboxVerdict::Kind::failed, syscall_filter.reason};
  const bool landlock_on = landlock.kind == Kind::in_force;
  const bool filter_on = syscall_filter.kind == Kind::in_force;
  if (landlock_on && filter_on) return {SandboxVerdict::Kind::applied, {}};
  // For example, Landlock in force and a filter unavailable for "the linux kernel has no seccomp
  // filters" gives that text plus ", so only landlock confines…".
  if (landlock_on)
    return {SandboxVerdict::Kind::not_available,
            syscall_filter.reason + ", so only landlock confines the file system and the network"};
  if (filter_on)
    return {SandboxVerdict::Kind::not_available,
            landlock.reason + ", so only the system call filter confines the process"};
  return {SandboxVerdict::Kind::not_available, "the linux kernel offers neither landlock nor seccomp filters (" +
                                                   landlock.reason + "; " + syscall_filter.reason + ")"};
}

}  // namespace quorvalent::platform::linux_sandbox
