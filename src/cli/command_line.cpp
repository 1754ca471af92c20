/*
 * Turns the argument list into one run mode. Self-test wins over code mode, which wins over group
 * mode, and anything else is a usage error carrying the text to print.
 */
#include "cli/command_line.hpp"

#include <algorithm>

namespace quorvalent::cli {

const char* const kUsage =
    "usage: quorvalent-plugin-host --group official | --group plugin --plugin <folder> | --self-test "
    "[--port <port>] [--socket <path>] [--plugin-file <path>] | --code-mode";

namespace {

bool has(const std::vector<std::string>& args, const char* option) {
  return std::find(args.begin(), args.end(), option) != args.end();
}

// The argument after the first occurrence of `option`: absent when the option is missing or last.
std::optional<std::string> value_of(const std::vector<std::string>& args, const char* option) {
  auto it = std::find(args.begin(), args.end(), option);
  // An option given last has no value, so a trailing `--port` reads as if it were absent rather
  // than as an empty string.
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

}  // namespace

std::optional<std::uint16_t> parse_port(const std::string& text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (i == text.size()) return std::nullopt;
  std::uint32_t value = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // The check after each digit keeps the sum far inside 32 bits, because at most 65535 is ever
    // multiplied by ten. For example, "65536" fails at its last digit, while "+80" gives 80.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  // Self-test is checked first, so it wins even when --group or --code-mode is also given. Its
  // options may all be left out; only a port that does not parse is an error.
  if (has(args, "--self-test")) {
    SelfTestMode mode;
    if (auto port = value_of(args, "--port")) {
      mode.port = parse_port(*port);
      if (!mode.port) return UsageError{"not a port: " + *port};
    }
    mode.socket_path = value_of(args, "--socket");
    mode.plugin_file = value_of(args, "--plugin-file");
    return mode;
  }
  if (has(args, "--code-mode")) return CodeMode{};

  auto group = value_of(args, "--group");
  if (!group) return UsageError{kUsage};
  if (*group == "official") return GroupMode{};
  if (*group == "plugin") {
    auto plugin = value_of(args, "--plugin");
    if (!plugin || plugin->empty()) return UsageError{"--group plugin needs --plugin <folder>"};
    return GroupMode{*plugin};
  }
  return UsageError{kUsage};
}

}  // namespace quorvalent::cli
