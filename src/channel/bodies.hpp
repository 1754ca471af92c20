#pragma once
// The outgoing bodies of a plugin group: compact JSON, keys in a fixed order.
#include <optional>
#include <string>
#include <string_view>

#include "channel/records.hpp"

namespace quorvalent::channel {

inline constexpr std::string_view kVersion = "0.1.4";

// Appends `text` to `out` as a JSON string.
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

std::string hello_body(bool sandboxed, std::string_view platform);
std::string loaded_body(std::string_view plugin, const std::optional<std::string>& error);
std::string stopped_body(std::string_view plugin, StopReason reason, std::string_view message);
// `message` must be JSON text; it is inserted unchanged.
std::string plugin_message_body(std::string_view plugin, std::string_view message);

}  // namespace quorvalent::channel
