#pragma once
// The records of the host channel of a plugin group. JSON values that are only handed on
// (application state, settings) are kept as their exact JSON text.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace quorvalent::channel {

struct Limits {
  std::uint64_t memory_mb = 256;
  std::uint64_t busy_ms = 10000;
  bool operator==(const Limits&) const = default;
};

struct Declared {
  // Absent: the plugin may register any command.
  std::optional<std::vector<std::string>> commands;
  // JSON text of the settings values; "null" when absent.
  std::string settings = "null";
  std::optional<std::string> settings_view;
  bool operator==(const Declared&) const = default;
};

struct LoadSpec {
  std::string plugin;
  std::string id;
  std::string entry;
  // The plugin's files by path, in the order the frame gave them.
  std::vector<std::pair<std::string, std::string>> files;
  std::uint64_t view_base = 0;
  std::vector<std::string> grants;
  Limits limits;
  // JSON text; "null" when absent.
  std::string app_state = "null";
  std::optional<std::string> seed;
  std::optional<std::string> data_dir;
  Declared declared;
  bool operator==(const LoadSpec&) const = default;
};

struct LoadControl {
  LoadSpec spec;
  bool operator==(const LoadControl&) const = default;
};
struct UnloadControl {
  std::string plugin;
  bool reloading = false;
  bool operator==(const UnloadControl&) const = default;
};
struct AppStateControl {
  std::string state;  // JSON text
  bool operator==(const AppStateControl&) const = default;
};
struct ShutdownControl {
  bool operator==(const ShutdownControl&) const = default;
};

using Control = std::variant<LoadControl, UnloadControl, AppStateControl, ShutdownControl>;

struct PluginMessage {
  std::string plugin;
  std::string message;  // exact JSON text of the "message" value
  bool operator==(const PluginMessage&) const = default;
};

enum class StopReason { memory, busy, crashed };
const char* stop_reason_name(StopReason reason);

// Why a plugin's runtime stopped itself, and the text that says so: the stopped frame's reason
// and message.
struct StopReport {
  StopReason reason;
  std::string message;
  bool operator==(const StopReport&) const = default;
};

}  // namespace quorvalent::channel
