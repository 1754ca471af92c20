#include "supervisor/group.hpp"

#include "channel/bodies.hpp"
#include "platform/sandbox.hpp"

namespace quorvalent::supervisor {

Result<void> run_group(channel::ByteReader& input, int output_fd, const std::optional<std::string>&,
                       bool sandboxed) {
  channel::FdWriter output(output_fd);
  if (auto wrote = channel::write_frame(output, channel::hello_body(sandboxed, platform::platform_name())); !wrote)
    return wrote;
  for (;;) {
    channel::FrameRead frame = channel::read_frame(input);
    if (std::holds_alternative<channel::EndOfStream>(frame)) return {};
    if (auto* failure = std::get_if<Failure>(&frame)) return *failure;
  }
}

}  // namespace quorvalent::supervisor
