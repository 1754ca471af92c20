#pragma once
// The system call layer of the Linux sandbox: a seccomp filter that lets through what a
// running group or code-mode process needs and fails every other call with an error code.
#include "platform/linux/sandbox_layers.hpp"

namespace quorvalent::platform::linux_sandbox {

// Whether the kernel can filter system calls, and why not.
LayerOutcome query_syscall_filter();

// Loads the filter for every thread of the process. The caller has already set no_new_privs.
LayerOutcome apply_syscall_filter();

}  // namespace quorvalent::platform::linux_sandbox
