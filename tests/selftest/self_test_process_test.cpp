// The self-test as the host runs it: the confined process must be refused all twelve
// operations, with and without real targets to aim at.
#include <gtest/gtest.h>

#include "platform/memory_checker.hpp"
#include "selftest/targets.hpp"
#include "support/child_process.hpp"
#include "support/host_under_test.hpp"

namespace quorvalent::testing {
namespace {

std::string line(const std::string& attempt, const std::string& error) {
  return "{\"attempt\":\"" + attempt + "\",\"blocked\":true,\"error\":\"" + error + "\"}\n";
}

// Each refused call fails with "Operation not permitted" from the system call filter;
// name resolution, unable to read its configuration or open a socket, gives up.
std::string all_refused(const std::string& home_file, const std::string& port, const std::string& socket,
                        const std::string& plugin_file) {
  const std::string refused = "Operation not permitted";
  return line("read_home_file", home_file) + line("read_etc_hosts", refused) + line("create_temp_file", refused) +
         line("tcp_connect", port) + line("resolve_name", "Temporary failure in name resolution") +
         line("run_program", refused) + line("fork", refused) + line("write_home_file", refused) +
         line("unix_socket_connect", socket) + line("read_process_info", refused) + line("posix_spawn", refused) +
         line("read_plugin_file", plugin_file);
}

class SelfTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (host_no_sandbox_reason()) GTEST_SKIP() << "this host runs unconfined; see WithoutASandboxNothingIsTried";
  }
  Targets targets;
  std::vector<std::string> environment() const { return {"HOME=" + targets.home, "TMPDIR=" + targets.temporary}; }
};

TEST_F(SelfTest, BlocksEveryAttemptWithRealTargets) {
  const Finished run = run_host({"--self-test", "--port", std::to_string(targets.port), "--socket", targets.socket_path,
                                 "--plugin-file", targets.plugin_file},
                                {}, environment());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  const std::string refused = "Operation not permitted";
  EXPECT_EQ(run.out, all_refused(refused, refused, refused, refused));
  // Nothing reached the listeners, and nothing was left behind.
  EXPECT_FALSE(targets.tcp_connection_arrived());
  EXPECT_FALSE(targets.unix_connection_arrived());
  EXPECT_EQ(folder_names(targets.temporary), std::vector<std::string>{});
  EXPECT_EQ(folder_names(targets.home), std::vector<std::string>{"notes.txt"});
}

TEST_F(SelfTest, BlocksEveryAttemptWithoutTargets) {
  TemporaryFolder empty_home;
  const Finished run = run_host({"--self-test"}, {}, {"HOME=" + empty_home.path(), "TMPDIR=" + targets.temporary});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, all_refused("no readable file in the home folder to try", "no port to try", "no socket to try",
                                 "no plugin file to try"));
}

TEST_F(SelfTest, APortNobodyListensOnIsBlockedToo) {
  std::uint16_t closed_port;
  {
    Targets closed;
    closed_port = closed.port;
  }
  const Finished run = run_host({"--self-test", "--port", std::to_string(closed_port)}, {}, environment());
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find(line("tcp_connect", "Operation not permitted")), std::string::npos) << run.out;
}

// Windows has no plugin sandbox, and sanitizer builds cannot be confined: the self-test says so
// and tries nothing, whatever targets it is given.
TEST(SelfTestVerdict, WithoutASandboxNothingIsTried) {
  const auto reason = host_no_sandbox_reason();
  if (!reason) GTEST_SKIP() << "this host applies its sandbox";
  Targets targets;
  const std::vector<std::string> settings[] = {
      {"--self-test"},
      {"--self-test", "--port", std::to_string(targets.port), "--plugin-file", targets.plugin_file},
  };
  for (const auto& args : settings) {
    const Finished run = run_host(args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "no sandbox: " + *reason + "\n");
  }
  EXPECT_FALSE(targets.tcp_connection_arrived());
}

}  // namespace
}  // namespace quorvalent::testing
