#pragma once
#include <string>
#include <vector>

namespace quorvalent::cli {

// The whole process: parse the arguments, take the sandbox step, run the chosen mode.
// Gives the exit status.
int run_process(const std::vector<std::string>& args);

}  // namespace quorvalent::cli
