// Code mode as the host sees it: the built binary driven through its frames.
#include <benchmark/benchmark.h>

#include <stdexcept>

#include "codemode/code_mode_session.hpp"

namespace {

using namespace quorvalent::testing;

std::string expect_frame(CodeModeSession& session) {
  std::optional<std::string> frame = session.next();
  if (!frame) throw std::runtime_error("the process ended early");
  return *frame;
}

// From starting the process to reading the done frame of `1 + 1`.
void BM_StartToDone(benchmark::State& state) {
  const std::string run = run_body("1 + 1");
  for (auto _ : state) {
    CodeModeSession session;
    expect_frame(session);  // Hello
    session.send(run);
    benchmark::DoNotOptimize(expect_frame(session));
    state.PauseTiming();
    session.wait_exit();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_StartToDone)->Unit(benchmark::kMillisecond)->UseRealTime();

// A program that awaits 10,000 tool calls one after another, each answered at once.
void BM_ToolCallRoundTrips(benchmark::State& state) {
  constexpr int kCalls = 10000;
  const std::string run =
      run_body("let sum = 0; for (let i = 0; i < " + std::to_string(kCalls) +
                   "; i++) sum += (await tools.bench.echo(i)).n; return sum",
               {{"bench", "echo"}});
  for (auto _ : state) {
    CodeModeSession session;
    expect_frame(session);
    session.send(run);
    for (;;) {
      const std::string frame = expect_frame(session);
      std::optional<Call> call = parse_call(frame);
      if (!call) break;  // the done frame
      session.send(result_body(call->id, R"({"n":1})"));
    }
    state.PauseTiming();
    session.wait_exit();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_ToolCallRoundTrips)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
