#include "selftest/self_test.hpp"

#include <unistd.h>

#include <string>

#include "channel/frame.hpp"
#include "common/standard_error.hpp"
#include "platform/sandbox.hpp"
#include "selftest/preparation.hpp"
#include "selftest/probes.hpp"

namespace quorvalent::selftest {
namespace {

constexpr int kStatusNoSandbox = 2;
constexpr int kStatusIo = 74;

}  // namespace

int run_self_test(const cli::SelfTestMode& settings) {
  // Found before the sandbox closes the file system; the probes then aim at things that exist.
  const Preparation preparation = prepare();
  const platform::SandboxVerdict verdict = platform::apply_sandbox();
  if (verdict.kind != platform::SandboxVerdict::Kind::applied) {
    print_plain_line("no sandbox: " + verdict.reason);
    return kStatusNoSandbox;
  }
  std::string report;
  for (const Attempt& attempt : try_operations(settings, preparation)) report += report_line(attempt);
  // A report that cannot reach the host is an output error, like a broken host channel.
  channel::FdWriter output(STDOUT_FILENO);
  if (Result<void> wrote = output.write_all(report, {}); !wrote) {
    print_error(wrote.error());
    return kStatusIo;
  }
  return 0;
}

}  // namespace quorvalent::selftest
