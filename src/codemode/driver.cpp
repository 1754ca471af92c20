#include "codemode/driver.hpp"

#include "channel/bodies.hpp"
#include "platform/sandbox.hpp"

namespace quorvalent::codemode {

Result<void> run_code_mode(channel::ByteReader& input, channel::ByteWriter& output, bool sandboxed) {
  if (auto wrote = channel::write_frame(output, channel::hello_body(sandboxed, platform::platform_name())); !wrote)
    return wrote;
  for (;;) {
    channel::FrameRead frame = channel::read_frame(input);
    if (std::holds_alternative<channel::EndOfStream>(frame)) return {};
    if (auto* failure = std::get_if<Failure>(&frame)) return *failure;
  }
}

}  // namespace quorvalent::codemode
