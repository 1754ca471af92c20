/*
 * Runs a plugin group over one input stream and one output. A writer thread drains the output
 * lanes into the output while the calling thread reads frames, classifies them and routes plugin
 * messages and controls to a `PluginGroup`. The order matters: the writer starts first, the hello
 * frame is queued, frames are then handled until the input ends, fails or receives a shutdown, and
 * after that the group ends, the lanes finish and the writer is joined. The second overload wires
 * in the production runtime, the classifier and a buffered reader.
 */
#include "supervisor/group.hpp"

#include <memory>
#include <utility>

#include "channel/bodies.hpp"
#include "channel/classify.hpp"
#include "platform/sandbox.hpp"
#include "platform/thread.hpp"
#include "supervisor/buffered_reader.hpp"
#include "supervisor/engine_runtime.hpp"
#include "supervisor/output_lanes.hpp"
#include "supervisor/plugin_group.hpp"
#include "supervisor/writer.hpp"
#ifdef QPH_TEST_HOOKS
#include "supervisor/test_hooks.hpp"
#endif
#include "prelude/prelude_bytecode.hpp"

namespace quorvalent::supervisor {
namespace {

runtime::PreludeCode prelude() {
#ifdef QPH_TEST_HOOKS
  // With test hooks built in, an environment-supplied prelude replaces the bytecode one, with its
  // second member left empty.
  if (auto test_prelude = test_prelude_from_environment()) return {std::move(*test_prelude), {}};
#endif
  return prelude::prelude_from_bytecode();
}

GroupParts production_parts() {
  GroupParts parts;
  parts.make_runtime = engine_runtime_factory(prelude());
#ifdef QPH_TEST_HOOKS
  parts.make_runtime = with_test_fault_from_environment(std::move(parts.make_runtime));
#endif
  // Classification happens on the main thread only, so one reader serves every frame.
  parts.classify = [reader = std::make_shared<json::Reader>()](std::string&& body) {
    return channel::classify(*reader, std::move(body));
  };
  return parts;
}

}  // namespace

Result<void> run_group(channel::ByteReader& input, channel::ByteWriter& output,
                       const std::optional<std::string>& restriction, bool sandboxed, const GroupParts& parts) {
  OutputLanes lanes;
  auto writer_thread = platform::Thread::start(
      "writer", platform::Thread::kDefaultStack,
      [&lanes, &output, &print_error = parts.print_error] { run_writer(lanes, output, print_error); });
  // If the writer cannot start, the group returns before anything is queued.
  if (!writer_thread) return fail("cannot start the writer thread: " + writer_thread.error());

  // Hello is queued before the group exists, so it comes before any plugin output.
  lanes.open_unbounded_lane()->send(channel::hello_body(sandboxed, platform::platform_name()));

  Result<void> outcome;
  {
    // The inner scope destroys the group before `lanes.finish()`, so nothing it owns can send
    // after the lanes close.
    PluginGroup group(lanes, restriction, parts.make_runtime, parts.plugin_stack_bytes);
    for (;;) {
      channel::FrameRead frame = channel::read_frame(input);
      if (std::holds_alternative<channel::EndOfStream>(frame)) break;
      if (auto* failure = std::get_if<Failure>(&frame)) {
        // A read failure becomes the result, but the group is still ended and the writer still
        // drained.
        outcome = std::move(*failure);
        break;
      }
      Result<channel::Incoming> incoming = parts.classify(std::move(std::get<std::string>(frame)));
      if (!incoming) {
        // A frame that cannot be classified costs only itself.
        parts.print_error(incoming.error());
        continue;
      }
      if (auto* message = std::get_if<channel::PluginMessage>(&*incoming)) {
        group.route(std::move(*message));
        continue;
      }
      auto& control = std::get<channel::Control>(*incoming);
      // Shutdown stops the loop without being routed to the group.
      if (std::holds_alternative<channel::ShutdownControl>(control)) break;
      group.route(std::move(control));
    }
    // Runs on every exit from the loop, including a read failure.
    group.end();
  }
  // Every frame queued so far is written before the writer ends.
  lanes.finish();
  // Joining only after `finish()` lets the writer flush everything queued before it returns.
  writer_thread->join();
  return outcome;
}

Result<void> run_group(channel::ByteReader& input, int output_fd, const std::optional<std::string>& restriction,
                       bool sandboxed) {
  channel::FdWriter output(output_fd);
  // Reads ahead in 64 KiB chunks, so nothing else may read `input` while the group is running.
  BufferedReader buffered_input(input);
  return run_group(buffered_input, output, restriction, sandboxed, production_parts());
}

}  // namespace quorvalent::supervisor
