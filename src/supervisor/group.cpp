#include "supervisor/group.hpp"

#include <cstdio>
#include <utility>

#include "channel/bodies.hpp"
#include "channel/classify.hpp"
#include "platform/sandbox.hpp"

namespace quorvalent::supervisor {

Result<void> run_group(channel::ByteReader& input, int output_fd, const std::optional<std::string>&, bool sandboxed) {
  channel::FdWriter output(output_fd);
  if (auto wrote = channel::write_frame(output, channel::hello_body(sandboxed, platform::platform_name())); !wrote)
    return wrote;
  json::Reader reader;
  for (;;) {
    channel::FrameRead frame = channel::read_frame(input);
    if (std::holds_alternative<channel::EndOfStream>(frame)) return {};
    if (auto* failure = std::get_if<Failure>(&frame)) return *failure;
    // A frame that does not classify costs only itself.
    auto incoming = channel::classify(reader, std::move(std::get<std::string>(frame)));
    if (!incoming) {
      const std::string line = "quorvalent-plugin-host: " + incoming.error() + "\n";
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fflush(stderr);
      continue;
    }
    auto* control = std::get_if<channel::Control>(&*incoming);
    if (control && std::holds_alternative<channel::ShutdownControl>(*control)) return {};
  }
}

}  // namespace quorvalent::supervisor
