#pragma once
// What the main thread sends a plugin thread.
#include <string>
#include <variant>

#include "channel/records.hpp"

namespace quorvalent::supervisor {

namespace to_helper {
struct Load {
  channel::LoadSpec spec;
};
struct Unload {
  bool reloading = false;
};
// One JSON-RPC message for the plugin, as its exact text.
struct Message {
  std::string text;
};
// The application's state as JSON text.
struct AppState {
  std::string json;
};
struct Shutdown {};
}  // namespace to_helper

using ToHelper =
    std::variant<to_helper::Load, to_helper::Unload, to_helper::Message, to_helper::AppState, to_helper::Shutdown>;

}  // namespace quorvalent::supervisor
