/*
 * Drives one code-mode program over the host channel. It sends a hello frame, waits for a run
 * frame and creates the Program from its tools and limits. It then alternates between writing the
 * program's queued call frames and feeding each result frame back through settle. The loop ends
 * once the program's state turns non-empty or a step fails. Failures of the program itself end in
 * a done frame; channel failures and unexpected frames return a failure without one.
 */
#include "codemode/driver.hpp"

#include "channel/bodies.hpp"
#include "codemode/incoming.hpp"
#include "codemode/outgoing.hpp"
#include "codemode/program.hpp"
#include "platform/sandbox.hpp"

namespace quorvalent::codemode {
namespace {

constexpr const char* kFrameUnreadable = "a frame that cannot be read: ";

// The next frame from the host, decoded; none at the end of the input.
Result<std::optional<ToCodeMode>> read_next(channel::ByteReader& input, json::Reader& reader) {
  channel::FrameRead frame = channel::read_frame(input);
  // End of input is not a failure here; each caller decides whether it was expected.
  if (std::holds_alternative<channel::EndOfStream>(frame)) return std::optional<ToCodeMode>();
  if (auto* failure = std::get_if<Failure>(&frame)) return *failure;
  Result<ToCodeMode> decoded = decode_to_code_mode(reader, std::get<std::string>(frame));
  if (!decoded) return fail(kFrameUnreadable + decoded.error());
  return std::optional<ToCodeMode>(std::move(*decoded));
}

// The done frame, which ends every program that ran. A value too large for a frame cannot be
// sent; the program then ends with that failure instead, so the host still hears the end.
Result<void> write_done(channel::ByteWriter& output, std::string body) {
  // For example, a 70 MiB body is over the 64 MiB limit, so a small failure body naming its size
  // is sent instead.
  if (body.size() > channel::kMaxFrameBytes)
    body = failure_done_body("the program's end cannot be sent: " + channel::oversized_frame_text(body.size()));
  return channel::write_frame(output, body);
}

Result<void> write_calls(channel::ByteWriter& output, Program& program) {
  // The first failed write stops the loop, and the rest of this batch is not sent.
  for (const std::string& body : program.take_calls())
    if (Result<void> wrote = channel::write_frame(output, body); !wrote) return wrote;
  return {};
}

Result<void> run_program(channel::ByteReader& input, channel::ByteWriter& output, json::Reader& reader,
                         Program& program, const std::string& code) {
  Result<void> turn = program.start(code);
  for (;;) {
    // A failed start or settle is not returned as an error; it becomes the program's done frame.
    if (!turn) return write_done(output, failure_done_body(turn.error()));
    if (Result<void> wrote = write_calls(output, program); !wrote) return wrote;

    Result<std::string> state = program.state();
    if (!state) return write_done(output, failure_done_body(state.error()));
    // An empty state means the program has not finished. A non-empty state is the JSON record that
    // is turned into the done body.
    if (!state->empty()) {
      Result<std::string> done = done_body_from_state(reader, *state);
      if (!done) return write_done(output, failure_done_body("the program's end cannot be read: " + done.error()));
      return write_done(output, std::move(*done));
    }
    // Calls made while the outcome was asked for go out too, before the driver waits.
    if (Result<void> wrote = write_calls(output, program); !wrote) return wrote;

    Result<std::optional<ToCodeMode>> next = read_next(input, reader);
    if (!next) return fail(next.error());
    if (!*next) return fail("the host went away while the program ran");
    // After the run, only result frames are accepted. A second run frame ends the mode with a
    // failure and no done frame.
    auto* result = std::get_if<ResultFrame>(&**next);
    if (result == nullptr) return fail("a second program");
    const bool ok = !result->error.has_value();
    // A failed call hands its error text to settle in place of the value, and `ok` tells which of
    // the two it is.
    turn = program.settle(result->id, ok, ok ? result->value : *result->error);
  }
}

}  // namespace

Result<void> run_code_mode(channel::ByteReader& input, channel::ByteWriter& output, bool sandboxed) {
  if (Result<void> wrote = channel::write_frame(output, channel::hello_body(sandboxed, platform::platform_name()));
      !wrote)
    return wrote;

  json::Reader reader;
  Result<std::optional<ToCodeMode>> first = read_next(input, reader);
  if (!first) return fail(first.error());
  // A host that closes before sending anything ends code mode without an error.
  if (!*first) return {};
  auto* run = std::get_if<RunFrame>(&**first);
  if (run == nullptr) return fail("code mode began with " + describe_frame(**first));

  Result<std::unique_ptr<Program>> program = Program::create(run->tools, run->limits);
  if (!program) return fail("the code mode runtime: " + program.error());
  return run_program(input, output, reader, **program, run->code);
}

}  // namespace quorvalent::codemode
