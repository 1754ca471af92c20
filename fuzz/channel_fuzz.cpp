// The host channel's input side on arbitrary bytes: the frame reader, the JSON reader and the
// classifier must never crash, and what they accept must hold up.
//
// The input is used twice: as one frame body, and as a stream of frames.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "channel/classify.hpp"
#include "channel/frame.hpp"
#include "json/scanner.hpp"

namespace {

using namespace quorvalent;

void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "broken: %s\n", what);
  std::abort();
}

bool contains(std::string_view outer, std::string_view inner) { return outer.find(inner) != std::string_view::npos; }

// Classifies `body`; when `give_up_body`, the way the group does, handing its buffer over.
void classify_body(json::Reader& reader, std::string body, bool give_up_body) {
  // The fast reader and the scanner agree on what is valid JSON.
  const bool scanner_valid = !json::find_fault(body);
  auto valid = reader.validate(body);
  check(valid.ok() == scanner_valid, "the fast reader and the scanner disagree");
  if (!valid.ok()) check(valid.error().rfind("the JSON reader failed", 0) != 0, "a fault without a description");

  const std::string original = give_up_body ? body : std::string();
  auto incoming = give_up_body ? channel::classify(reader, std::move(body)) : channel::classify(reader, body);
  if (give_up_body) body = original;
  if (!incoming) {
    const std::string& error = incoming.error();
    // The reader's own description follows the frame's prefix; a value quoted in it may say
    // anything.
    std::string_view description;
    for (std::string_view prefix : {"a frame that cannot be read: ", "a control frame: "})
      if (error.rfind(prefix, 0) == 0) description = std::string_view(error).substr(prefix.size());
    check(!description.empty() || error == "a frame of unknown shape", "an unexpected error text");
    check(description.rfind("the JSON reader failed", 0) != 0, "the reader failed on a validated text");
    return;
  }
  check(scanner_valid, "an invalid body was classified");
  if (auto* message = std::get_if<channel::PluginMessage>(&*incoming)) {
    // The message is handed on exactly as it stood: valid JSON, found in the body.
    check(!json::find_fault(message->message), "a message text that is not JSON");
    check(!message->message.empty() && contains(body, message->message), "a message text not taken from the body");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static json::Reader reader;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  std::string body;
  body.reserve(size + channel::kBodyPadding);
  body.assign(input);
  classify_body(reader, std::move(body), false);

  channel::MemoryReader stream(input);
  for (std::string_view rest = input;;) {
    // A prefix that promises more bytes than the input holds only costs an allocation of that
    // size before the unexpected end; the unit tests cover it, and here it would only slow the
    // search down.
    if (rest.size() >= 4) {
      std::uint32_t declared = static_cast<std::uint8_t>(rest[0]) | static_cast<std::uint8_t>(rest[1]) << 8 |
                               static_cast<std::uint8_t>(rest[2]) << 16 |
                               static_cast<std::uint32_t>(static_cast<std::uint8_t>(rest[3])) << 24;
      if (declared <= channel::kMaxFrameBytes && declared > rest.size() - 4) break;
      rest.remove_prefix(std::min<std::size_t>(rest.size(), 4 + std::size_t{declared}));
    }
    channel::FrameRead frame = channel::read_frame(stream);
    if (!std::holds_alternative<std::string>(frame)) break;
    classify_body(reader, std::move(std::get<std::string>(frame)), true);
  }
  return 0;
}
