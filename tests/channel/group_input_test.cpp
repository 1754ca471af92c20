// A plugin group as the host sees it: a frame that does not classify costs only that frame.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "support/child_process.hpp"
#include "support/frame_bytes.hpp"

namespace quorvalent::testing {
namespace {

std::string frame(std::string_view body) { return testing::framed(body); }

// Standard error without the line about the sandbox, which depends on the machine.
std::string errors_of(const Finished& run) {
  std::istringstream lines(run.err);
  std::string line, out;
  while (std::getline(lines, line))
    if (line.rfind("quorvalent-plugin-host: plugins run without a sandbox: ", 0) != 0) out += line + "\n";
  return out;
}

const std::string kBadFrames = frame("") + frame("{\"plugin\":\"a\",\"message\":{}} x") + frame("{\"plugin\":\"a\"}") +
                               frame("{\"control\":\"unload\"}") + frame("{\"plugin\":\"a\",\"message\":{\"id\":1}}");
const std::string kBadFrameErrors =
    "quorvalent-plugin-host: a frame that cannot be read: EOF while parsing a value at line 1 column 0\n"
    "quorvalent-plugin-host: a frame that cannot be read: trailing characters at line 1 column 29\n"
    "quorvalent-plugin-host: a frame of unknown shape\n"
    "quorvalent-plugin-host: a control frame: missing field `plugin` at line 1 column 20\n";

TEST(GroupInput, BadFramesCostOnlyThemselves) {
  const struct {
    std::string input;
    int status;
    std::string errors;
  } cases[] = {
      {kBadFrames, 0, kBadFrameErrors},
      {kBadFrames + frame("{\"control\":\"shutdown\"}") + frame("x"), 0, kBadFrameErrors},
      {kBadFrames + std::string("\x02\x00", 2), 74,
       kBadFrameErrors + "quorvalent-plugin-host: unexpected end of input\n"},
  };
  for (const auto& c : cases) {
    Finished run = run_host({"--group", "official"}, c.input);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(errors_of(run), c.errors);
    EXPECT_EQ(run.out.substr(4, 10), "{\"hello\":{");
  }
}

}  // namespace
}  // namespace quorvalent::testing
