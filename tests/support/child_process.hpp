#pragma once
// Runs a program with the given standard input and collects its output and exit status.
#include <string>
#include <vector>

namespace quorvalent::testing {

struct Finished {
  int status = -1;  // exit status, or 128 + signal number
  std::string out;
  std::string err;
};

// `extra_env` holds "NAME=value" entries; each replaces the inherited variable of that name.
Finished run_program(const std::string& program, const std::vector<std::string>& args, const std::string& input = {},
                     const std::vector<std::string>& extra_env = {});

// Runs the built host binary.
Finished run_host(const std::vector<std::string>& args, const std::string& input = {},
                  const std::vector<std::string>& extra_env = {});

}  // namespace quorvalent::testing
