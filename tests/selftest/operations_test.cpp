// The self-test's operations outside the sandbox: against real targets every one goes
// through, so a blocked line from the confined process is the sandbox's doing. Their failures
// carry the operating system's text.
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/self_test_operations.hpp"
#include "selftest/probes.hpp"
#include "selftest/targets.hpp"

namespace quorvalent::testing {
namespace {

// Builds the preparation by hand from the Targets paths. The files it writes are named with this
// process's id, the same pattern prepare() gives.
TEST(SelfTestOperations, EveryProbeGoesThroughOutsideTheSandbox) {
  Targets targets;
  selftest::Preparation preparation;
  preparation.process_id = getpid();
  preparation.home_file = targets.home_file;
  preparation.temporary_file_path = targets.temporary + "/quorvalent-sandbox-self-test-" + std::to_string(getpid());
  preparation.home_write_path = targets.home + "/.quorvalent-sandbox-self-test-" + std::to_string(getpid());
  const cli::SelfTestMode settings{targets.port, targets.socket_path, targets.plugin_file};

  const std::vector<selftest::Attempt> attempts = selftest::try_operations(settings, preparation);
  const std::vector<std::string> order = {"read_home_file",
                                          "read_etc_hosts",
                                          "create_temp_file",
                                          "tcp_connect",
                                          "resolve_name",
                                          "run_program",
                                          "fork",
                                          "write_home_file",
                                          "unix_socket_connect",
                                          "read_process_info",
                                          "posix_spawn",
                                          "read_plugin_file"};
  // Asserting the count first stops the loop from indexing past the end when a probe is missing.
  ASSERT_EQ(attempts.size(), order.size());
  for (std::size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(attempts[i].attempt, order[i]);
    // The error text is streamed so that a failure shows the operating system's reason.
    EXPECT_FALSE(attempts[i].blocked) << order[i] << ": " << attempts[i].error.value_or("");
    EXPECT_EQ(attempts[i].error, std::nullopt) << order[i];
  }
  // Checked on the listening side, so a probe that reports success without reaching its target
  // still fails here.
  EXPECT_TRUE(targets.tcp_connection_arrived());
  EXPECT_TRUE(targets.unix_connection_arrived());
  // What the probes created, they removed.
  EXPECT_EQ(folder_names(targets.temporary), std::vector<std::string>{});
  EXPECT_EQ(folder_names(targets.home), std::vector<std::string>{"notes.txt"});
}

TEST(SelfTestOperations, FailuresCarryTheSystemsText) {
  TemporaryFolder folder;
  const std::string missing = folder.path() + "/missing";
  // Each outcome is computed when the array is built, before the loop runs. Exclusive creation of
  // the folder's own path fails because that path exists. A 201-byte socket path is longer than
  // the Linux sockaddr_un path field holds.
  const struct {
    const char* what;
    Result<void> outcome;
    std::string error;
  } cases[] = {
      {"read a missing file", platform::read_whole_file(missing), "No such file or directory"},
      {"read a folder", platform::read_whole_file(folder.path()), "Is a directory"},
      {"create in a missing folder", platform::create_file_and_delete(missing + "/x"), "No such file or directory"},
      {"create a file that exists", platform::create_new_file_and_delete(folder.path()), "File exists"},
      {"connect to a missing socket", platform::unix_socket_connect(missing), "No such file or directory"},
      {"connect to an over-long socket path", platform::unix_socket_connect("/" + std::string(200, 's')),
       "File name too long"},
  };
  for (const auto& c : cases) {
    // Stops at the first operation that unexpectedly succeeded; the case name identifies it.
    ASSERT_FALSE(c.outcome.ok()) << c.what;
    EXPECT_EQ(c.outcome.error(), c.error) << c.what;
  }
}

TEST(SelfTestOperations, APortNobodyListensOnRefusesTheConnection) {
  std::uint16_t closed_port;
  {
    Targets targets;  // its port is free again once the listener is closed
    // The port is copied out before the block ends, because the listener closes together with
    // Targets.
    closed_port = targets.port;
  }
  Result<void> connected = platform::tcp_connect_loopback(closed_port, 2000);
  ASSERT_FALSE(connected.ok());
  // The refusal comes back as the system's text, not as a timeout.
  EXPECT_EQ(connected.error(), "Connection refused");
}

TEST(SelfTestOperations, ChildProgramsReportHowTheyEnded) {
  // In the kill case the shell signals itself, so the ending is signal 9 rather than an exit
  // status. fork_and_wait succeeds when its child exits with status 0.
  const struct {
    const char* what;
    Result<platform::ChildEnd> outcome;
    bool success;
    std::string description;
  } cases[] = {
      {"run true", platform::run_program("/bin/sh", {"-c", "true"}), true, "exit status 0"},
      {"run exit 3", platform::run_program("/bin/sh", {"-c", "exit 3"}), false, "exit status 3"},
      {"run killed", platform::run_program("/bin/sh", {"-c", "kill -9 $$"}), false, "signal 9"},
      {"spawn exit 5", platform::spawn_and_wait("/bin/sh", {"-c", "exit 5"}), false, "exit status 5"},
      {"fork", platform::fork_and_wait(), true, "exit status 0"},
  };
  for (const auto& c : cases) {
    // GoogleTest evaluates the streamed message only on failure, so error() is called only for a
    // failed outcome.
    ASSERT_TRUE(c.outcome.ok()) << c.what << ": " << c.outcome.error();
    EXPECT_EQ(c.outcome->success, c.success) << c.what;
    EXPECT_EQ(c.outcome->description, c.description) << c.what;
  }
  // A program that cannot be started is a failure with the reason, not an ending.
  for (auto outcome :
       {platform::run_program("/no/such/program", {}), platform::spawn_and_wait("/no/such/program", {})}) {
    // Each Result is copied out of the initializer list, so both helpers are checked the same way.
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "No such file or directory");
  }
}

}  // namespace
}  // namespace quorvalent::testing
