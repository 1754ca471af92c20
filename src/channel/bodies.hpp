#pragma once
// The outgoing bodies of a plugin group: compact JSON, keys in a fixed order.
#include <optional>
#include <string>
#include <string_view>

#include "channel/records.hpp"
#include "common/version.hpp"

namespace quorvalent::channel {

std::string hello_body(bool sandboxed, std::string_view platform);
std::string loaded_body(std::string_view plugin, const std::optional<std::string>& error);
std::string stopped_body(std::string_view plugin, StopReason reason, std::string_view message);
// `message` must be JSON text; it is inserted unchanged.
std::string plugin_message_body(std::string_view plugin, std::string_view message);

}  // namespace quorvalent::channel
