#pragma once
// What an incoming body of a plugin group carries: a control frame, or one JSON-RPC message
// for a plugin.
#include <string>
#include <variant>

#include "channel/records.hpp"
#include "common/result.hpp"
#include "json/reader.hpp"

namespace quorvalent::channel {

using Incoming = std::variant<Control, PluginMessage>;

// Decodes `body`. A failure's text is what the group prints for the dropped frame:
// "a frame that cannot be read: {}", "a control frame: {}" or "a frame of unknown shape".
// A body read by read_frame is scanned in place, with no copy.
//
// Given a body to keep, a plugin message's text takes over the body's buffer; otherwise the
// text is copied out of the body.
Result<Incoming> classify(json::Reader& reader, std::string&& body);
Result<Incoming> classify(json::Reader& reader, const std::string& body);

}  // namespace quorvalent::channel
