// A plugin group and code mode run confined and still do their work: they say so in Hello,
// read frames and end cleanly at the end of their input.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/memory_checker.hpp"
#include "support/child_process.hpp"
#include "support/frame_bytes.hpp"
#include "support/host_under_test.hpp"

namespace quorvalent::testing {
namespace {

std::string frame(const std::string& body) { return testing::framed(body); }

std::string hello(bool sandboxed) {
  return frame(std::string("{\"hello\":{\"sandboxed\":") + (sandboxed ? "true" : "false") + ",\"platform\":\"" +
               host_platform() + "\",\"version\":\"0.1.4\"}}");
}

TEST(SandboxedModes, GroupAndCodeModeStartSandboxedAndReadTheirFrames) {
  const struct {
    std::vector<std::string> args;
    std::string input;
  } cases[] = {
      {{"--group", "official"},
       frame(R"({"control":"app_state","state":{"theme":"dark"}})") + frame(R"({"control":"shutdown"})")},
      {{"--group", "plugin", "--plugin", "notes"}, frame(R"({"control":"app_state","state":null})")},
      {{"--code-mode"}, ""},
  };
  for (const auto& c : cases) {
    const Finished run = run_host(c.args, c.input);
    EXPECT_EQ(run.status, 0) << c.args[0] << ": " << run.err;
    if (const auto reason = host_no_sandbox_reason()) {
      EXPECT_EQ(run.err, "quorvalent-plugin-host: plugins run without a sandbox: " + *reason + "\n");
      EXPECT_EQ(run.out.substr(0, hello(false).size()), hello(false));
    } else {
      EXPECT_EQ(run.err, "") << c.args[0];
      EXPECT_EQ(run.out.substr(0, hello(true).size()), hello(true)) << c.args[0];
    }
  }
}

TEST(SandboxedModes, AConfinedProcessRunsThreadsAndTheEngineAndGetsErrorsForWhatIsRefused) {
  if (host_is_windows()) GTEST_SKIP() << "the probe confines a Linux process; the Windows program has no sandbox";
  // Berlin is an hour ahead of UTC at the probe's instant; only a time zone loaded before the
  // sandbox closed the file system gives that offset.
  const Finished run = run_program(QPH_SANDBOX_PROBE, {"3600"}, {}, {"TZ=Europe/Berlin"});
  if (platform::kSanitizerBuild) {
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.out, "not sandboxed: " + std::string(platform::kSanitizerBuildReason) + "\n");
    return;
  }
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "done\n");
  EXPECT_EQ(run.err, "");
}

// A host that starts the process with a descriptor left open (here a file on descriptor 7) hands
// the plugins nothing: the process closes it before it runs any plugin code.
TEST(SandboxedModes, ADescriptorTheStartingProgramLeftOpenIsClosedBeforeAnyPluginRuns) {
  if (host_is_windows()) GTEST_SKIP() << "a Linux descriptor; the Windows program has no sandbox";
  const std::string script = "exec 7</dev/null && exec \"$0\" --group official";
  Spawned child = spawn_program("/bin/sh", {"-c", script, host_program()});
  // Hello is written after the sandbox step; once it arrives, descriptor 7 must be gone.
  std::string out;
  char buffer[256];
  while (out.size() < 4) {
    const ssize_t got = read(child.output, buffer, sizeof buffer);
    ASSERT_GT(got, 0) << "no Hello";
    out.append(buffer, static_cast<std::size_t>(got));
  }
  const std::filesystem::path inherited = "/proc/" + std::to_string(child.pid) + "/fd/7";
  std::error_code error;
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(inherited, error)))
      << "descriptor 7 points to " << std::filesystem::read_symlink(inherited, error);
  close(child.input);
  close(child.output);
  close(child.error);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace quorvalent::testing
