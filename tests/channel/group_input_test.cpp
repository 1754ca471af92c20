// A plugin group as the host sees it: a frame that does not classify costs only that frame, and
// every frame is read byte for byte.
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

// `body` followed by carriage returns and line feeds (white space to JSON) up to `size` bytes.
std::string padded(std::string body, std::size_t size) {
  for (std::size_t i = 0; body.size() < size; ++i) body += (i % 2 == 0 ? '\r' : '\n');
  return body;
}

// Every byte reaches the reader as it was sent, however the system splits the stream: lengths
// whose prefix holds a carriage return, a line feed or an end-of-file mark, bodies full of them,
// and a body of the full 64 MiB, which arrives in many reads. A frame read wrongly would put
// every later frame out of step; each frame here costs exactly its own line.
TEST(GroupInput, FramesArriveByteForByte) {
  const std::string unknown = "quorvalent-plugin-host: a frame of unknown shape\n";
  const std::string shape = "{\"plugin\":\"a\"}";
  std::string line_ends;
  for (std::size_t size : {0x1Au, 0x0A0Du, 0x0D0Au, 0x1A0Au}) line_ends += frame(padded(shape, size));
  std::string largest = "{\"control\":\"app_state\",\"state\":\"";
  largest += std::string(67108864 - largest.size() - 2, 'x') + "\"}";
  const struct {
    const char* what;
    std::string input;
    std::string errors;
  } cases[] = {
      {"line ends and end-of-file marks", line_ends + frame(shape), unknown + unknown + unknown + unknown + unknown},
      {"a 64 MiB body", frame(largest) + frame(shape), unknown},
  };
  for (const auto& c : cases) {
    Finished run = run_host({"--group", "official"}, c.input);
    EXPECT_EQ(run.status, 0) << c.what;
    EXPECT_EQ(errors_of(run), c.errors) << c.what;
  }
}

}  // namespace
}  // namespace quorvalent::testing
