// Services between plugins: calls from one plugin to another through the built binary, with the
// tests' host as the broker (it validates each call's params against the published JSON Schema
// and each answer against the contract, as a host would); and defining a contract of 20 methods.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

#include "process_measures.hpp"
#include "runtime/loader/engine_fixture.hpp"
#include "support/service_broker.hpp"
#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

const char* const kContract = R"(import { z } from "zod";
import { defineService } from "quorvalent/services";
export const Echo = defineService("echo", "1.0.0", {
  methods: { echo: { params: z.object({ i: z.number(), text: z.string() }), result: z.object({ i: z.number() }) } },
});
)";

const char* const kProvider = R"(import { Echo } from "./contract.js";
export async function activate(api) {
  await api.services.provide(Echo, { echo: ({ i }) => ({ i }) });
  console.log("provided");
}
)";

// On "go", makes `n` calls with `inflight` of them out at a time.
const char* const kConsumer = R"(export function activate(api) {
  const echo = api.services.get("echo");
  api.on("go", async ({ n, inflight }) => {
    let next = 0;
    const worker = async () => {
      while (next < n) await echo.echo({ i: next++, text: "small" });
    };
    await Promise.all(Array.from({ length: inflight }, worker));
    console.log("done");
  });
}
)";

double own_cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// 10,000 calls per iteration, `range(0)` of them in flight.
void ServiceCalls(benchmark::State& state) {
  constexpr int kCalls = 10000;
  const int inflight = static_cast<int>(state.range(0));
  TestHost host;
  ServiceBroker broker{host, {"consumer", "provider"}};
  host.load(PluginLoad{.name = "consumer", .files = {{"main.js", kConsumer}}});
  host.load(PluginLoad{.name = "provider", .files = {{"main.js", kProvider}, {"contract.js", kContract}}});
  broker.until_log("provider", "provided");
  const double process_before = process_cpu_ms(host.pid());
  const double broker_before = own_cpu_ms();
  for (auto _ : state) {
    host.notify("consumer", "host/event",
                R"({"event":"go","n":)" + std::to_string(kCalls) + R"(,"inflight":)" + std::to_string(inflight) + "}");
    broker.until_log("consumer", "done");
  }
  const double calls = static_cast<double>(state.iterations()) * kCalls;
  state.counters["calls"] = benchmark::Counter(calls, benchmark::Counter::kIsRate);
  // On a shared machine the rate follows the load; CPU time per call is the steadier figure:
  // the plugin host's (both plugins, routing, writing) and the broker's (this process).
  state.counters["host_cpu_us_per_call"] = (process_cpu_ms(host.pid()) - process_before) * 1000.0 / calls;
  state.counters["broker_cpu_us_per_call"] = (own_cpu_ms() - broker_before) * 1000.0 / calls;
}
BENCHMARK(ServiceCalls)->Arg(1)->Arg(64)->MinTime(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// A contract of 20 methods, each with its params, result and one declared error; the schemas
// are made beforehand (argument 0) or as part of the definition (argument 1); argument 2 is
// zod's conversion of the same schemas alone.
void DefineService(benchmark::State& state) {
  runtime::testing::Engine engine;
  auto setup = engine.run_module("setup.js", R"(
    import { z } from "zod";
    import { defineService } from "quorvalent/services";
    const spec = () => {
      const methods = {};
      for (let i = 0; i < 20; i++) {
        methods["method" + i] = {
          params: z.object({ id: z.string().min(1), limit: z.number().int().optional(), tags: z.array(z.string()) }),
          result: z.object({ items: z.array(z.object({ id: z.string(), text: z.string(), at: z.number() })), more: z.boolean() }),
          errors: [z.object({ _tag: z.literal("NotFound"), id: z.string() })],
        };
      }
      return { methods, events: { changed: z.object({ id: z.string() }) } };
    };
    const made = spec();
    globalThis.definePrepared = () => defineService("bench", "1.0.0", made).name;
    globalThis.defineFresh = () => defineService("bench", "1.0.0", spec()).name;
    // zod's own conversion of the same schemas, one at a time: what the definition adds to it.
    globalThis.convertOnly = () => {
      for (const name of Object.keys(made.methods)) {
        const method = made.methods[name];
        for (const schema of [method.params, method.result, ...method.errors]) z.toJSONSchema(schema, { io: "output" });
      }
      z.toJSONSchema(made.events.changed);
      return "bench";
    };
  )");
  if (!setup) {
    state.SkipWithError(setup.error().c_str());
    return;
  }
  const char* const calls[] = {"definePrepared()", "defineFresh()", "convertOnly()"};
  const char* call = calls[state.range(0)];
  for (auto _ : state) {
    if (engine.evaluate(call) != "bench") {
      state.SkipWithError("defineService failed");
      return;
    }
  }
}
BENCHMARK(DefineService)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvalent::testing

BENCHMARK_MAIN();
