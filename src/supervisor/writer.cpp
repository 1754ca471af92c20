#include "supervisor/writer.hpp"

#include <cstdio>
#include <deque>

namespace quorvalent::supervisor {

void print_error_line(std::string_view text) {
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void run_writer(Receiver<std::string> queue, channel::ByteWriter& output, const ErrorPrinter& print_error) {
  // Bodies are taken in batches so that a burst costs one wake-up, not one per frame.
  std::deque<std::string> batch;
  while (queue.receive_all(batch)) {
    for (; !batch.empty(); batch.pop_front()) {
      if (auto wrote = channel::write_frame(output, batch.front()); !wrote) {
        queue.close();
        print_error("quorvalent-plugin-host: cannot write to the host: " + wrote.error());
        return;
      }
    }
  }
}

}  // namespace quorvalent::supervisor
