/*
 * Runs the whole process. It parses the arguments, takes the sandbox step except in self-test,
 * then runs group or code mode over standard input and output, and maps each outcome to an exit
 * status.
 */
#include "cli/entry.hpp"

#include <unistd.h>

#include "channel/frame.hpp"
#include "cli/command_line.hpp"
#include "codemode/driver.hpp"
#include "common/standard_error.hpp"
#include "platform/sandbox.hpp"
#include "selftest/self_test.hpp"
#include "supervisor/group.hpp"

namespace quorvalent::cli {
namespace {

// The exit statuses are 64 for bad usage, 71 when the sandbox fails, and 74 when the chosen mode
// ends with a failure; success gives 0.
constexpr int kStatusUsage = 64;
constexpr int kStatusSandboxFailed = 71;
constexpr int kStatusIo = 74;

}  // namespace

int run_process(const std::vector<std::string>& args) {
  CommandLine command = parse_command_line(args);
  if (auto* usage = std::get_if<UsageError>(&command)) {
    print_plain_line(usage->message);
    return kStatusUsage;
  }
  // Self-test returns before the sandbox step, so it never runs under the sandbox.
  if (auto* self_test = std::get_if<SelfTestMode>(&command)) return selftest::run_self_test(*self_test);

  platform::SandboxVerdict verdict = platform::apply_sandbox();
  switch (verdict.kind) {
    case platform::SandboxVerdict::Kind::failed:
      print_error("the sandbox cannot be applied, so no plugin runs: " + verdict.reason);
      return kStatusSandboxFailed;
    case platform::SandboxVerdict::Kind::not_available:
      print_error("plugins run without a sandbox: " + verdict.reason);
      // A missing sandbox only prints a warning; the run goes on with `sandboxed` false.
      break;
    case platform::SandboxVerdict::Kind::applied: break;
  }
  const bool sandboxed = verdict.kind == platform::SandboxVerdict::Kind::applied;

  channel::FdReader input(STDIN_FILENO);
  Result<void> outcome;
  if (auto* group = std::get_if<GroupMode>(&command)) {
    // Group mode is handed the output descriptor itself, while code mode writes through an
    // FdWriter.
    outcome = supervisor::run_group(input, STDOUT_FILENO, group->restriction, sandboxed);
  } else {
    channel::FdWriter output(STDOUT_FILENO);
    outcome = codemode::run_code_mode(input, output, sandboxed);
  }
  if (!outcome) {
    print_error(outcome.error());
    return kStatusIo;
  }
  return 0;
}

}  // namespace quorvalent::cli
