#pragma once
// The writer thread's body: the only code that writes the host's end of the channel.
#include <functional>
#include <string>
#include <string_view>

#include "channel/frame.hpp"
#include "supervisor/queue.hpp"

namespace quorvalent::supervisor {

// Prints one line on standard error (the line break is added).
using ErrorPrinter = std::function<void(std::string_view)>;

void print_error_line(std::string_view text);

// Writes every body queued as one frame, in order, until the queue is closed and empty. A failed
// write is printed as "quorvalent-plugin-host: cannot write to the host: {}" and ends the writer;
// the queue closes with it, so later frames are dropped.
void run_writer(Receiver<std::string> queue, channel::ByteWriter& output, const ErrorPrinter& print_error);

}  // namespace quorvalent::supervisor
