#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "channel/classify.hpp"
#include "channel/frame.hpp"
#include "channel/records.hpp"
#include "common/result.hpp"
#include "common/standard_error.hpp"
#include "supervisor/plugin_thread.hpp"
#include "supervisor/runtime_port.hpp"
#include "supervisor/writer.hpp"

namespace quorvalent::supervisor {

// Runs a plugin group until its input ends or a shutdown frame arrives. `output_fd` is written
// by the group's writer thread alone. Gives the I/O failure that ended the run, if any.
Result<void> run_group(channel::ByteReader& input, int output_fd, const std::optional<std::string>& restriction,
                       bool sandboxed);

// The parts a group is made of; tests replace the runtime and the error printer.
struct GroupParts {
  RuntimeFactory make_runtime;
  // Decodes a body, or gives why it was refused.
  std::function<Result<channel::Incoming>(std::string&& body)> classify;
  ErrorPrinter print_error = quorvalent::print_error;
  std::size_t plugin_stack_bytes = kPluginStackBytes;
};

Result<void> run_group(channel::ByteReader& input, channel::ByteWriter& output,
                       const std::optional<std::string>& restriction, bool sandboxed, const GroupParts& parts);

}  // namespace quorvalent::supervisor
