#include "platform/process_start.hpp"

#include <malloc.h>

#include <csignal>

namespace quorvalent::platform {

void prepare_process() {
  // A host that closed its end of standard output is an I/O error of the run, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
#ifdef __GLIBC__
  // A stream moves one 87 KB frame after another through the plugin's thread. By default glibc
  // gives the freed pages back to the kernel after each one (a TLB flush on every core) and
  // faults them in again for the next; keeping a few MiB free per heap stops that churn.
  // Allocations of a frame's size stay off mmap for the same reason.
  mallopt(M_MMAP_THRESHOLD, 2 << 20);
  mallopt(M_TRIM_THRESHOLD, 4 << 20);
#endif
}

}  // namespace quorvalent::platform
