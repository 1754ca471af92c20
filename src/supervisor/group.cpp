#include "supervisor/group.hpp"

#include <utility>

#include "channel/bodies.hpp"
#include "channel/classify.hpp"
#include "platform/sandbox.hpp"
#include "platform/thread.hpp"
#include "supervisor/plugin_group.hpp"
#include "supervisor/queue.hpp"

namespace quorvalent::supervisor {

Result<void> run_group(channel::ByteReader& input, channel::ByteWriter& output,
                       const std::optional<std::string>& restriction, bool sandboxed, const GroupParts& parts) {
  auto [writer, writer_queue] = make_queue<std::string>();
  auto writer_thread =
      platform::Thread::start("writer", platform::Thread::kDefaultStack,
                              [queue = std::move(writer_queue), &output, &print_error = parts.print_error]() mutable {
                                run_writer(std::move(queue), output, print_error);
                              });
  if (!writer_thread) return fail("cannot start the writer thread: " + writer_thread.error());

  (void)writer.send(channel::hello_body(sandboxed, platform::platform_name()));

  Result<void> outcome;
  {
    PluginGroup group(writer, restriction, parts.make_runtime, parts.plugin_stack_bytes);
    for (;;) {
      channel::FrameRead frame = channel::read_frame(input);
      if (std::holds_alternative<channel::EndOfStream>(frame)) break;
      if (auto* failure = std::get_if<Failure>(&frame)) {
        outcome = std::move(*failure);
        break;
      }
      Result<IncomingFrame> incoming = parts.classify(std::get<std::string>(frame));
      if (!incoming) {
        // A frame that cannot be classified costs only itself.
        parts.print_error("quorvalent-plugin-host: " + incoming.error());
        continue;
      }
      if (auto* message = std::get_if<channel::PluginMessage>(&*incoming)) {
        group.route(std::move(*message));
        continue;
      }
      auto& control = std::get<channel::Control>(*incoming);
      if (std::holds_alternative<channel::ShutdownControl>(control)) break;
      group.route(std::move(control));
    }
    group.end();
  }
  // Every frame queued so far is written before the writer ends.
  writer.release();
  writer_thread->join();
  return outcome;
}

Result<void> run_group(channel::ByteReader& input, int output_fd, const std::optional<std::string>&, bool sandboxed) {
  channel::FdWriter output(output_fd);
  if (auto wrote = channel::write_frame(output, channel::hello_body(sandboxed, platform::platform_name())); !wrote)
    return wrote;
  json::Reader reader;
  for (;;) {
    channel::FrameRead frame = channel::read_frame(input);
    if (std::holds_alternative<channel::EndOfStream>(frame)) return {};
    if (auto* failure = std::get_if<Failure>(&frame)) return *failure;
    auto incoming = channel::classify(reader, std::get<std::string>(frame));
    if (!incoming) {
      print_error_line("quorvalent-plugin-host: " + incoming.error());
      continue;
    }
    auto* control = std::get_if<channel::Control>(&*incoming);
    if (control && std::holds_alternative<channel::ShutdownControl>(*control)) return {};
  }
}

}  // namespace quorvalent::supervisor
