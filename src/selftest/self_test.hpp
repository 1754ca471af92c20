#pragma once
#include "cli/command_line.hpp"

namespace quorvalent::selftest {

// Tries the operations a plugin sandbox must block and reports each on standard output.
// Gives the exit status.
int run_self_test(const cli::SelfTestMode& settings);

}  // namespace quorvalent::selftest
