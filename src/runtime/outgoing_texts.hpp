#pragma once
// The JSON-RPC notifications the runtime itself writes, byte for byte. Inserted JSON (patch
// params, registry lists) is taken as the prelude made it.
#include <string>
#include <string_view>

namespace quorvalent::runtime {

// "host/log" at level "error"; the message is written as a JSON string.
std::string log_notification(std::string_view message);
std::string patch_notification(std::string_view params_json);
std::string registry_notification(std::string_view method, std::string_view member, std::string_view list_json);
// "host/tools.changed" or "host/agents.changed", with empty params.
std::string changed_notification(std::string_view method);

}  // namespace quorvalent::runtime
