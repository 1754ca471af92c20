#pragma once
// The command line: which of the three run modes this process runs, or why none.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quorvalent::cli {

struct GroupMode {
  // The one plugin this group may run; none for the official group.
  std::optional<std::string> restriction;
  bool operator==(const GroupMode&) const = default;
};

struct CodeMode {
  bool operator==(const CodeMode&) const = default;
};

struct SelfTestMode {
  std::optional<std::uint16_t> port;
  std::optional<std::string> socket_path;
  std::optional<std::string> plugin_file;
  bool operator==(const SelfTestMode&) const = default;
};

struct UsageError {
  std::string message;
  bool operator==(const UsageError&) const = default;
};

using CommandLine = std::variant<GroupMode, CodeMode, SelfTestMode, UsageError>;

extern const char* const kUsage;

// `args` excludes the program name.
CommandLine parse_command_line(const std::vector<std::string>& args);

// One optional "+", then decimal digits only, at most 65535.
std::optional<std::uint16_t> parse_port(const std::string& text);

}  // namespace quorvalent::cli
