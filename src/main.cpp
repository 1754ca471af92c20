#include <csignal>
#include <string>
#include <vector>

#include "cli/entry.hpp"

int main(int argc, char** argv) {
  // A host that closed its end of standard output is an I/O error of the run, not a signal.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + 1, argv + argc);
  return quorvalent::cli::run_process(args);
}
