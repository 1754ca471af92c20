#pragma once
// The writer thread's body: the only code that writes the host's end of the channel.
#include <functional>
#include <string>
#include <string_view>

#include "channel/frame.hpp"
#include "supervisor/queue.hpp"

namespace quorvalent::supervisor {

// Tells of one failure of the group on standard error; in production that is print_error, which
// puts the program's name before the text.
using ErrorPrinter = std::function<void(std::string_view)>;

// Writes every body queued as one frame, in order, until the queue is closed and empty. A failed
// write is told as "cannot write to the host: {}" and ends the writer; the queue closes with it,
// so later frames are dropped.
void run_writer(Receiver<std::string> queue, channel::ByteWriter& output, const ErrorPrinter& print_error);

}  // namespace quorvalent::supervisor
