// The process as the host sees it: exit statuses and what reaches standard error.
#include <gtest/gtest.h>

#include "cli/command_line.hpp"
#include "support/child_process.hpp"
#include "support/host_under_test.hpp"

namespace quorvalent::testing {
namespace {

// A usage error exits with status 64, prints exactly its message plus a newline on standard error,
// and prints nothing on standard output.
TEST(Process, UsageErrorsExitWith64AndPrintTheirMessage) {
  const struct {
    std::vector<std::string> args;
    std::string err;
  } cases[] = {
      {{}, std::string(cli::kUsage) + "\n"},
      {{"--group", "plugin"}, "--group plugin needs --plugin <folder>\n"},
      {{"--self-test", "--port", "65536"}, "not a port: 65536\n"},
  };
  for (const auto& c : cases) {
    Finished run = run_host(c.args);
    EXPECT_EQ(run.status, 64);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out, "");
  }
}

TEST(Process, ModesSayHelloFirstAndEndWithTheirInput) {
  for (const auto& args : std::vector<std::vector<std::string>>{{"--group", "official"}, {"--code-mode"}}) {
    Finished run = run_host(args);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_GE(run.out.size(), 4u);
    // Standard output starts with a 4-byte length prefix, so the hello body begins at offset 4.
    const std::string body = run.out.substr(4);
    EXPECT_EQ(body.rfind(R"({"hello":{"sandboxed":)", 0), 0u) << body;
    EXPECT_NE(body.find(R"("platform":")" + host_platform() + R"(","version":"0.1.4"}})"), std::string::npos) << body;
  }
}

// Status 74 covers a truncated prefix (2 of 4 bytes) and a prefix of 01 00 00 04, which is
// 67108865 in little-endian order, one byte over the limit.
TEST(Process, ABrokenChannelExitsWith74) {
  Finished run = run_host({"--group", "official"}, std::string("\x05\x00", 2));
  EXPECT_EQ(run.status, 74);
  EXPECT_NE(run.err.find("quorvalent-plugin-host: unexpected end of input\n"), std::string::npos) << run.err;

  run = run_host({"--group", "official"}, std::string("\x01\x00\x00\x04", 4));
  EXPECT_EQ(run.status, 74);
  EXPECT_NE(run.err.find("quorvalent-plugin-host: a frame of 67108865 bytes is over the 64 MiB limit\n"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace quorvalent::testing
