#pragma once
// The operations a plugin must not be able to do, tried in a fixed order.
#include <vector>

#include "cli/command_line.hpp"
#include "selftest/attempt.hpp"
#include "selftest/preparation.hpp"

namespace quorvalent::selftest {

// Tries every operation once and gives one attempt each, in report order.
std::vector<Attempt> try_operations(const cli::SelfTestMode& settings, const Preparation& preparation);

}  // namespace quorvalent::selftest
