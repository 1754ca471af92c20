// What the Windows build answers where Windows has no form of an operation. (The Linux sandbox
// is tested by tests/selftest, in child processes, since applying it confines for good.)
#include <gtest/gtest.h>

#include "platform/sandbox.hpp"
#include "platform/self_test_operations.hpp"

namespace quorvalent::platform {
namespace {

TEST(WindowsAnswers, NoSandboxAndTheProbesWindowsHasNoFormOf) {
  EXPECT_STREQ(platform_name(), "windows");
  const SandboxVerdict verdict = apply_sandbox();
  EXPECT_EQ(verdict.kind, SandboxVerdict::Kind::not_available);
  EXPECT_EQ(verdict.reason, "windows has no plugin sandbox yet");

  EXPECT_EQ(fork_and_wait().error(), "this platform has no fork");
  EXPECT_EQ(unix_socket_connect("C:\\socket").error(), "this platform has no Unix sockets here");
  EXPECT_EQ(spawn_and_wait("C:\\Windows\\notepad.exe", {}).error(), "this platform has no posix_spawn");
}

TEST(WindowsAnswers, TheSelfTestPreparationFindsItsFolders) {
  EXPECT_GT(process_id(), 0);
  const std::string temporary = temporary_folder();
  ASSERT_FALSE(temporary.empty());
  auto listed = list_folder(temporary);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(join_path("C:\\a", "b"), "C:\\a\\b");
  EXPECT_EQ(join_path("C:\\a\\", "b"), "C:\\a\\b");
  const std::string path = join_path(temporary, "quorvalent-platform-test-" + std::to_string(process_id()));
  EXPECT_TRUE(create_new_file_and_delete(path));
  EXPECT_TRUE(create_file_and_delete(path));
  EXPECT_FALSE(read_whole_file(path));
}

}  // namespace
}  // namespace quorvalent::platform
