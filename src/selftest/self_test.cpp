#include "selftest/self_test.hpp"

#include <cstdio>
#include <string>

#include "platform/sandbox.hpp"

namespace quorvalent::selftest {

int run_self_test(const cli::SelfTestMode&) {
  platform::SandboxVerdict verdict = platform::apply_sandbox();
  if (verdict.kind != platform::SandboxVerdict::Kind::applied) {
    std::string line = "no sandbox: " + verdict.reason + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    return 2;
  }
  return 0;
}

}  // namespace quorvalent::selftest
