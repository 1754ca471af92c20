#pragma once
// The writer thread's body: the only code that writes the host's end of the channel.
#include <functional>
#include <string>
#include <string_view>

#include "channel/frame.hpp"
#include "supervisor/output_lanes.hpp"

namespace quorvalent::supervisor {

// Tells of one failure of the group on standard error; in production that is print_error, which
// puts the program's name before the text.
using ErrorPrinter = std::function<void(std::string_view)>;

// Writes every body the lanes hold as one frame, each lane in order, until the lanes are finished
// and empty. A body over the frame limit is dropped with a line. A failed write is told as
// "cannot write to the host: {}" and ends the writer; later frames are dropped.
void run_writer(OutputLanes& lanes, channel::ByteWriter& output, const ErrorPrinter& print_error);

}  // namespace quorvalent::supervisor
