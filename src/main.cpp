/*
 * Prepares the process, then passes every argument after the program name to the command-line
 * runner.
 */
#include <string>
#include <vector>

#include "cli/entry.hpp"
#include "platform/process_start.hpp"

int main(int argc, char** argv) {
  quorvalent::platform::prepare_process();
  std::vector<std::string> args(argv + 1, argv + argc);
  return quorvalent::cli::run_process(args);
}
