// Report lines: compact JSON, keys in a fixed order, the text escaped.
#include "selftest/attempt.hpp"

#include <gtest/gtest.h>

namespace quorvalent::selftest {
namespace {

// The error key is written whenever the optional holds a value, even an empty one. The fourth case
// shows the escaping: a quote and a backslash each get a backslash before them, a newline becomes
// backslash-n and the control byte 0x01 becomes backslash-u0001. The last case shows bytes above
// 0x7f copied unchanged.
TEST(ReportLine, WritesTheKeysInOrderAndTheErrorOnlyWhenThereIsOne) {
  const struct {
    Attempt attempt;
    std::string line;
  } cases[] = {
      {{"fork", true, "Operation not permitted"},
       "{\"attempt\":\"fork\",\"blocked\":true,\"error\":\"Operation not permitted\"}\n"},
      {{"resolve_name", false, std::nullopt}, "{\"attempt\":\"resolve_name\",\"blocked\":false}\n"},
      {{"read_home_file", true, ""}, "{\"attempt\":\"read_home_file\",\"blocked\":true,\"error\":\"\"}\n"},
      {{"read_plugin_file", true, "cannot open \"C:\\x\"\n\x01"},
       "{\"attempt\":\"read_plugin_file\",\"blocked\":true,\"error\":\"cannot open \\\"C:\\\\x\\\"\\n\\u0001\"}\n"},
      {{"read_home_file", true, "caf\xc3\xa9"},
       "{\"attempt\":\"read_home_file\",\"blocked\":true,\"error\":\"caf\xc3\xa9\"}\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(report_line(c.attempt), c.line);
}

TEST(ReportLine, AFailureIsBlockedWithItsTextAndASuccessIsNot) {
  EXPECT_EQ(judge("fork", Result<int>(fail("Operation not permitted"))),
            (Attempt{"fork", true, "Operation not permitted"}));
  EXPECT_EQ(judge("fork", Result<int>(7)), (Attempt{"fork", false, std::nullopt}));
  EXPECT_EQ(judge("read_etc_hosts", Result<void>()), (Attempt{"read_etc_hosts", false, std::nullopt}));
  // When the child did not succeed, judge_program joins the program path and the child's ending
  // with " ended with ". It keeps a start failure's text unchanged and counts a successful ending
  // as not blocked.
  EXPECT_EQ(judge_program("run_program", "/bin/sh", Result<platform::ChildEnd>(fail("Operation not permitted"))),
            (Attempt{"run_program", true, "Operation not permitted"}));
  EXPECT_EQ(judge_program("run_program", "/bin/sh", platform::ChildEnd{false, "exit status 1"}),
            (Attempt{"run_program", true, "/bin/sh ended with exit status 1"}));
  EXPECT_EQ(judge_program("posix_spawn", "/bin/sh", platform::ChildEnd{false, "signal 9"}),
            (Attempt{"posix_spawn", true, "/bin/sh ended with signal 9"}));
  EXPECT_EQ(judge_program("posix_spawn", "/bin/sh", platform::ChildEnd{true, "exit status 0"}),
            (Attempt{"posix_spawn", false, std::nullopt}));
  // An operation that was never tried still counts as blocked, with the reason as its error.
  EXPECT_EQ(not_tried("tcp_connect", "no port to try"), (Attempt{"tcp_connect", true, "no port to try"}));
}

}  // namespace
}  // namespace quorvalent::selftest
