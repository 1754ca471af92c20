/*
 * Table-driven test of `parse_command_line`, which turns an argument vector into a `CommandLine`:
 * one of `SelfTestMode`, `CodeMode`, `GroupMode` or a `UsageError` with its exact message. The
 * cases fix the precedence (self-test, then code mode, then group) and show that the first
 * occurrence of a repeated option counts. An option's value is always the next argument, even when
 * it looks like an option, and unknown arguments are ignored. They also fix how `--port` is read.
 */
#include "cli/command_line.hpp"

#include <gtest/gtest.h>

namespace quorvalent::cli {
namespace {

// `name` is only printed when a comparison fails; `expected` is compared as a whole value.
struct Case {
  const char* name;
  std::vector<std::string> args;
  CommandLine expected;
};

// Message for `--group plugin` without a non-empty folder: the flag missing, given last or given
// as "".
const std::string kNeedsPlugin = "--group plugin needs --plugin <folder>";

// A port is decimal with an optional leading plus and leading zeros, and must be between 0 and
// 65535. 4294967376 is 2^32 + 80, so a parser that wrapped at 32 bits would wrongly give port 80.
// `--port` with no value after it leaves the defaults.
TEST(CommandLine, PicksTheModeOrTheUsageError) {
  const std::vector<Case> cases = {
      {"no arguments", {}, UsageError{kUsage}},
      {"self-test wins over everything", {"--self-test", "--code-mode", "--group", "official"}, SelfTestMode{}},
      {"code mode wins over a group", {"--code-mode", "--group", "official"}, CodeMode{}},
      {"official ignores --plugin", {"--group", "official", "--plugin", "x"}, GroupMode{}},
      {"plugin group", {"--group", "plugin", "--plugin", "x"}, GroupMode{"x"}},
      {"order does not matter", {"--plugin", "x", "--group", "plugin"}, GroupMode{"x"}},
      {"plugin group alone", {"--group", "plugin"}, UsageError{kNeedsPlugin}},
      {"--plugin last", {"--group", "plugin", "--plugin"}, UsageError{kNeedsPlugin}},
      {"--plugin empty", {"--group", "plugin", "--plugin", ""}, UsageError{kNeedsPlugin}},
      {"group value is case-sensitive", {"--group", "Official"}, UsageError{kUsage}},
      {"lone --group", {"--group"}, UsageError{kUsage}},
      {"the option after --group is its value", {"--group", "--plugin"}, UsageError{kUsage}},
      {"only the first --group counts", {"--group", "official", "--group", "plugin"}, GroupMode{}},
      {"only the first --group counts, failing", {"--group", "nope", "--group", "official"}, UsageError{kUsage}},
      {"only the first --plugin counts", {"--group", "plugin", "--plugin", "a", "--plugin", "b"}, GroupMode{"a"}},
      {"unknown arguments are ignored", {"stray", "--group", "official", "--verbose"}, GroupMode{}},
      {"a plugin name may look like an option", {"--group", "plugin", "--plugin", "--code"}, GroupMode{"--code"}},
      {"port with plus", {"--self-test", "--port", "+8080"}, SelfTestMode{8080, {}, {}}},
      {"port at the top", {"--self-test", "--port", "65535"}, SelfTestMode{65535, {}, {}}},
      {"leading zeros", {"--self-test", "--port", "00080"}, SelfTestMode{80, {}, {}}},
      {"port over the top", {"--self-test", "--port", "65536"}, UsageError{"not a port: 65536"}},
      {"negative port", {"--self-test", "--port", "-1"}, UsageError{"not a port: -1"}},
      {"port with letters", {"--self-test", "--port", "80a"}, UsageError{"not a port: 80a"}},
      {"empty port", {"--self-test", "--port", ""}, UsageError{"not a port: "}},
      {"lone plus", {"--self-test", "--port", "+"}, UsageError{"not a port: +"}},
      {"huge port does not wrap", {"--self-test", "--port", "4294967376"}, UsageError{"not a port: 4294967376"}},
      {"--port last", {"--self-test", "--port"}, SelfTestMode{}},
      {"all settings",
       {"--plugin-file", "/p/main.js", "--self-test", "--socket", "/tmp/s", "--port", "1"},
       SelfTestMode{1, "/tmp/s", "/p/main.js"}},
  };
  // Each case runs on its own, so the parser keeps no state between calls.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_command_line(c.args), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace quorvalent::cli
