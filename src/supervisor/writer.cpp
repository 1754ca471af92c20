#include "supervisor/writer.hpp"

#include <array>
#include <cstdint>
#include <deque>

namespace quorvalent::supervisor {

namespace {

// Small frames are gathered and written together; a frame this large or larger is written alone.
constexpr std::size_t kGatherBytes = 1 << 16;

class FrameWriter {
 public:
  explicit FrameWriter(channel::ByteWriter& output) : output_(output) {}

  // A body over the frame limit is not the channel's failure: it is dropped, with a line on
  // standard error, and the writer goes on serving every plugin.
  Result<void> add(const std::string& body, const ErrorPrinter& print_error) {
    if (body.size() > channel::kMaxFrameBytes) {
      print_error("a frame was dropped: " + channel::oversized_frame_text(body.size()));
      return {};
    }
    if (body.size() >= kGatherBytes) {
      if (auto flushed = flush(); !flushed) return flushed;
      return channel::write_frame(output_, body);
    }
    const std::array<char, 4> prefix = channel::frame_prefix(static_cast<std::uint32_t>(body.size()));
    gathered_.append(prefix.data(), prefix.size()).append(body);
    if (gathered_.size() >= kGatherBytes) return flush();
    return {};
  }

  Result<void> flush() {
    if (gathered_.empty()) return {};
    auto wrote = output_.write_all(gathered_, {});
    gathered_.clear();
    return wrote;
  }

 private:
  channel::ByteWriter& output_;
  std::string gathered_;
};

}  // namespace

void run_writer(OutputLanes& lanes, channel::ByteWriter& output, const ErrorPrinter& print_error) {
  // Bodies are taken in rounds over the lanes, so that a burst costs one wake-up and a few
  // writes, not one of each per frame. A round is written out before the writer waits again, so
  // no frame waits for the next one.
  FrameWriter writer(output);
  std::deque<std::string> batch;
  while (lanes.take(batch)) {
    Result<void> wrote;
    for (; wrote && !batch.empty(); batch.pop_front()) wrote = writer.add(batch.front(), print_error);
    if (wrote) wrote = writer.flush();
    if (!wrote) {
      lanes.writer_ended();
      print_error("cannot write to the host: " + wrote.error());
      return;
    }
  }
}

}  // namespace quorvalent::supervisor
