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

// A started program with pipes to its standard input, output and error (the caller owns the
// three descriptors).
struct Spawned {
  int pid = -1;
  int input = -1;
  int output = -1;
  int error = -1;
};

// Starts `program`; the environment is this process's plus `extra_env` ("NAME=value" entries,
// each replacing the inherited variable of that name). Throws when it cannot.
Spawned spawn_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env = {});

// `extra_env` as for spawn_program.
Finished run_program(const std::string& program, const std::vector<std::string>& args, const std::string& input = {},
                     const std::vector<std::string>& extra_env = {});

// Runs the host program under test (support/host_under_test.hpp).
Finished run_host(const std::vector<std::string>& args, const std::string& input = {},
                  const std::vector<std::string>& extra_env = {});

}  // namespace quorvalent::testing
