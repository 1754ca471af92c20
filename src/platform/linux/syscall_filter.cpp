#include "platform/linux/syscall_filter.hpp"

#include <fcntl.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace quorvalent::platform::linux_sandbox {
namespace {

struct FilterContextDeleter {
  void operator()(scmp_filter_ctx context) const { seccomp_release(context); }
};
using FilterContext = std::unique_ptr<void, FilterContextDeleter>;

// Calls allowed whatever their arguments. None of them names a path, opens a descriptor onto
// anything outside the process, or reaches another process.
constexpr int kAlwaysAllowed[] = {
    // Descriptors the process already holds: the host channel and standard error.
    SCMP_SYS(read),
    SCMP_SYS(write),
    SCMP_SYS(readv),
    SCMP_SYS(writev),
    SCMP_SYS(pread64),
    SCMP_SYS(pwrite64),
    SCMP_SYS(lseek),
    SCMP_SYS(fstat),
    SCMP_SYS(close),
    SCMP_SYS(poll),
    SCMP_SYS(ppoll),
    SCMP_SYS(select),
    SCMP_SYS(pselect6),
    // Wake-up channels between threads; they reach nothing outside the process.
    SCMP_SYS(pipe2),
    SCMP_SYS(eventfd2),
    // Memory. mmap and mprotect are further down: they may not make memory executable.
    SCMP_SYS(brk),
    SCMP_SYS(munmap),
    SCMP_SYS(mremap),
    SCMP_SYS(madvise),
    // Threads of this process and their synchronisation.
    SCMP_SYS(futex),
    SCMP_SYS(set_robust_list),
    SCMP_SYS(rseq),
    SCMP_SYS(sched_yield),
    SCMP_SYS(sched_getaffinity),
    SCMP_SYS(gettid),
    SCMP_SYS(getpid),
    SCMP_SYS(exit),
    SCMP_SYS(exit_group),
    SCMP_SYS(restart_syscall),
    // Signals handled inside the process (a crash handler, abort).
    SCMP_SYS(rt_sigaction),
    SCMP_SYS(rt_sigprocmask),
    SCMP_SYS(rt_sigreturn),
    SCMP_SYS(sigaltstack),
    // Clocks, sleeping and the time the process has used.
    SCMP_SYS(clock_gettime),
    SCMP_SYS(clock_getres),
    SCMP_SYS(gettimeofday),
    SCMP_SYS(time),
    SCMP_SYS(clock_nanosleep),
    SCMP_SYS(nanosleep),
    SCMP_SYS(getrusage),
    // The operating system's random generator.
    SCMP_SYS(getrandom),
};

std::string reason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Adds every rule; the first failure's text, or empty.
std::string add_rules(scmp_filter_ctx context) {
  for (int call : kAlwaysAllowed) {
    if (int rc = seccomp_rule_add(context, SCMP_ACT_ALLOW, call, 0); rc != 0)
      return reason("the system call filter refused a rule", -rc);
  }

  const pid_t self = getpid();
  constexpr scmp_datum_t kNamespaces =
      CLONE_NEWNS | CLONE_NEWCGROUP | CLONE_NEWUTS | CLONE_NEWIPC | CLONE_NEWUSER | CLONE_NEWPID | CLONE_NEWNET;
  struct Conditional {
    int call;
    scmp_arg_cmp condition;
  };
  const Conditional conditional[] = {
      // A thread of this process, never a new process or namespace.
      {SCMP_SYS(clone), SCMP_A0(SCMP_CMP_MASKED_EQ, CLONE_THREAD | kNamespaces, CLONE_THREAD)},
      // No new executable memory: the program and its libraries are mapped before the sandbox.
      {SCMP_SYS(mmap), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)},
      {SCMP_SYS(mprotect), SCMP_A2(SCMP_CMP_MASKED_EQ, PROT_EXEC, 0)},
      // A thread names itself; nothing else of prctl.
      {SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_SET_NAME)},
      {SCMP_SYS(prctl), SCMP_A0(SCMP_CMP_EQ, PR_GET_NAME)},
      // Signals only to threads of this process (abort raises SIGABRT at itself).
      {SCMP_SYS(tgkill), SCMP_A0(SCMP_CMP_EQ, static_cast<scmp_datum_t>(self))},
      // Descriptor flags, never a duplicate or a lock.
      {SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, F_GETFL)},
      {SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, F_SETFL)},
      {SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, F_GETFD)},
      {SCMP_SYS(fcntl), SCMP_A1(SCMP_CMP_EQ, F_SETFD)},
  };
  for (const Conditional& rule : conditional) {
    if (int rc = seccomp_rule_add(context, SCMP_ACT_ALLOW, rule.call, 1, rule.condition); rc != 0)
      return reason("the system call filter refused a rule", -rc);
  }

  // clone3 passes its flags in memory the filter cannot read. Answering "not implemented"
  // makes the C library start threads with clone, whose flags the filter checks.
  if (int rc = seccomp_rule_add(context, SCMP_ACT_ERRNO(ENOSYS), SCMP_SYS(clone3), 0); rc != 0)
    return reason("the system call filter refused a rule", -rc);
  return {};
}

}  // namespace

LayerOutcome query_syscall_filter() {
  unsigned int action = SECCOMP_RET_ERRNO;
  if (syscall(SYS_seccomp, SECCOMP_GET_ACTION_AVAIL, 0U, &action) != 0) {
    if (errno == ENOSYS || errno == EINVAL) return LayerOutcome::unavailable("the linux kernel has no seccomp filters");
    return LayerOutcome::unavailable(reason("seccomp filters cannot be used", errno));
  }
  return LayerOutcome::in_force();
}

LayerOutcome apply_syscall_filter() {
  if (LayerOutcome offered = query_syscall_filter(); offered.kind != LayerOutcome::Kind::in_force) return offered;

  // Every call not allowed fails with "operation not permitted"; nothing kills the process,
  // so a refused call is an error value the program already handles.
  FilterContext context(seccomp_init(SCMP_ACT_ERRNO(EPERM)));
  if (!context) return LayerOutcome::failed("the system call filter cannot be prepared");
  // Calls of another architecture's table (the 32-bit entry points) are refused the same way.
  if (int rc = seccomp_attr_set(context.get(), SCMP_FLTATR_ACT_BADARCH, SCMP_ACT_ERRNO(EPERM)); rc != 0)
    return LayerOutcome::failed(reason("the system call filter cannot be prepared", -rc));
  // Threads started before the filter (there should be none) get it too, or loading fails.
  if (int rc = seccomp_attr_set(context.get(), SCMP_FLTATR_CTL_TSYNC, 1); rc != 0)
    return LayerOutcome::failed(reason("the system call filter cannot be prepared", -rc));
  if (std::string refused = add_rules(context.get()); !refused.empty()) return LayerOutcome::failed(refused);
  if (int rc = seccomp_load(context.get()); rc != 0)
    return LayerOutcome::failed(reason("the kernel refused the system call filter", -rc));
  return LayerOutcome::in_force();
}

}  // namespace quorvalent::platform::linux_sandbox
