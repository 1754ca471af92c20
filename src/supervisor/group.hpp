#pragma once
#include <optional>
#include <string>

#include "channel/frame.hpp"
#include "common/result.hpp"

namespace quorvalent::supervisor {

// Runs a plugin group until its input ends or a shutdown frame arrives. `output_fd` is written
// by the group's writer thread alone. Gives the I/O failure that ended the run, if any.
Result<void> run_group(channel::ByteReader& input, int output_fd, const std::optional<std::string>& restriction,
                       bool sandboxed);

}  // namespace quorvalent::supervisor
