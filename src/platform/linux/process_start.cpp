#include "platform/process_start.hpp"

#include <csignal>

namespace quorvalent::platform {

void prepare_process() {
  // A host that closed its end of standard output is an I/O error of the run, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace quorvalent::platform
