#include "platform/sandbox.hpp"

#include <sys/prctl.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/linux/landlock.hpp"
#include "platform/linux/sandbox_layers.hpp"
#include "platform/linux/sandbox_preparation.hpp"
#include "platform/linux/syscall_filter.hpp"
#include "platform/memory_checker.hpp"

namespace quorvalent::platform {

const char* platform_name() { return "linux"; }

SandboxVerdict apply_sandbox() {
  using linux_sandbox::LayerOutcome;
  // First, in every build: nothing the starting program left open may reach plugin code.
  linux_sandbox::close_inherited_descriptors();
  if constexpr (kSanitizerBuild) return {SandboxVerdict::Kind::not_available, std::string(kSanitizerBuildReason)};

  const linux_sandbox::LandlockSupport landlock = linux_sandbox::query_landlock();
  const LayerOutcome filter = linux_sandbox::query_syscall_filter();
  if (landlock.abi == 0 && filter.kind != LayerOutcome::Kind::in_force)
    return linux_sandbox::combine_layers(LayerOutcome::unavailable(landlock.reason), filter);

  if (Result<void> alone = linux_sandbox::check_single_threaded(); !alone)
    return {SandboxVerdict::Kind::failed, alone.error()};
  linux_sandbox::load_lazy_state();
  // Both layers require that no later exec can gain privileges.
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return {SandboxVerdict::Kind::failed, std::string("no_new_privs cannot be set: ") + std::strerror(errno)};

  // Landlock first: once the filter is loaded, its own system calls are refused.
  const LayerOutcome landlock_outcome =
      landlock.abi == 0 ? LayerOutcome::unavailable(landlock.reason) : linux_sandbox::apply_landlock();
  if (landlock_outcome.kind == LayerOutcome::Kind::failed)
    return linux_sandbox::combine_layers(landlock_outcome, filter);
  const LayerOutcome filter_outcome =
      filter.kind == LayerOutcome::Kind::in_force ? linux_sandbox::apply_syscall_filter() : filter;
  return linux_sandbox::combine_layers(landlock_outcome, filter_outcome);
}

}  // namespace quorvalent::platform
