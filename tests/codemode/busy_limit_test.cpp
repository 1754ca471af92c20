// Code mode's busy limit holds while the program loops over long built-in operations, as it does
// for a plain loop. How near the limit the stop comes is bench/busy_bench's figure.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "code_mode_session.hpp"
#include "json/writer.hpp"

namespace quorvalent::testing {
namespace {

TEST(CodeModeBusyLimit, AProgramLoopingOverLongBuiltInsIsStopped) {
  const char* const programs[] = {
      "const a = Array.from({ length: 200000 }, (_, i) => i); for (;;) JSON.stringify(a);",
      "const big = (1n << 300000n) - 1n; for (;;) big.toString();",
      "const src = 'x = 1;\\n'.repeat(1 << 18); for (;;) new Function(src);",
      "const c = Array.from({ length: 200000 }, (_, i) => (i * 7919) % 200000); for (;;) c.slice().sort();",
  };
  const std::string stopped = R"({"done":{"value":null,"error":)" +
                              json::quote(
                                  "the program ran JavaScript for more than 1000 ms without "
                                  "waiting for a tool, and was stopped") +
                              R"(,"logs":[],"dropped":false}})";
  for (const char* program : programs) {
    const auto started = std::chrono::steady_clock::now();
    Conversation run = converse(run_body(program, {}, std::pair<std::uint64_t, std::uint64_t>{256, 1000}));
    EXPECT_EQ(run.last(), stopped) << program;
    EXPECT_EQ(run.status, 0);
    // Each of these ran for minutes before the engine polled inside them; the bound only has
    // to hold on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20)) << program;
  }
}

}  // namespace
}  // namespace quorvalent::testing
