// Streams: a 64 MiB response body read with `for await`, and a 64 MiB request body streamed up,
// both in 64 KiB chunks inside the host's 1 MiB window.
//
// Through the built binary (the tests' host plays the application and keeps the window), the
// figures are payload throughput, the process's CPU time per chunk, and the bench's own (the
// tests' host feeding and reading frames): on two cores the two add up to what a chunk costs. In one plugin runtime,
// without the channel, the same chunks show what one chunk costs inside the runtime, split into
// the JSON text, base64 and the stream machinery, and how far the plugin's metered memory grows.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>

#include "prelude/prelude_bytecode.hpp"
#include "process_measures.hpp"
#include "runtime/plugin_runtime.hpp"
#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

constexpr std::size_t kChunk = 64 * 1024;
constexpr std::size_t kChunks = 1024;  // 64 MiB
constexpr std::size_t kWindow = 1024 * 1024;

std::string base64_of_chunk() {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes(kChunk, '\0');
  for (std::size_t i = 0; i < kChunk; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned n = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
    out += alphabet[n >> 18 & 63];
    out += alphabet[n >> 12 & 63];
    out += i + 1 < bytes.size() ? alphabet[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[n & 63] : '=';
  }
  return out;
}

const char* const kReader = R"(export function activate(api) {
  api.on("drop", () => {
    const controller = new AbortController();
    api.net.fetch("https://bench.test/gone", { signal: controller.signal }).catch(() => {});
    controller.abort();
  });
  api.on("go", async (event) => {
    const response = await api.net.fetch("https://bench.test/" + event.n);
    let bytes = 0;
    for await (const chunk of response.body) bytes += chunk.length;
    console.log("read " + bytes);
  });
})";

const char* const kWriter = R"(export function activate(api) {
  api.on("go", async (event) => {
    const chunk = new Uint8Array(65536);
    async function* body() { for (let i = 0; i < 1024; i++) yield chunk; }
    const response = await api.net.fetch("https://bench.test/up/" + event.n, { method: "POST", body: body() });
    console.log("sent " + response.status);
  });
})";

bool is_method(const Frame& frame, std::string_view method) {
  return frame.is_plugin_message() && frame.message()["method"].type() == Json::Type::string &&
         frame.message()["method"].str() == method;
}

// The binary reads 64 MiB: the host answers the fetch with a stream and feeds it, never more
// than the window ahead of the acknowledgements.
void ResponseThroughTheBinary(benchmark::State& state) {
  const std::string data = base64_of_chunk();
  const std::string chunk_params = R"({"stream":"body","data":")" + data + R"("})";
  TestHost host;
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
  host.on_request("host/net.fetch",
                  [](std::string_view, const Json&) { return std::string(R"({"status":200,"stream":"body"})"); });
  host.load(PluginLoad{.name = "reader", .files = {{"main.js", kReader}}, .grants = {"net"}});
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("reader")"; });
  const double cpu_before = process_cpu_ms(host.pid());
  const double own_cpu_before = process_cpu_ms(::getpid());
  int round = 0;
  for (auto _ : state) {
    host.notify("reader", "host/event", R"({"event":"go","n":)" + std::to_string(++round) + "}");
    std::size_t sent = 0;
    std::size_t unacknowledged = 0;
    while (sent < kChunks) {
      while (sent < kChunks && unacknowledged + kChunk <= kWindow) {
        host.notify("reader", "stream/data", chunk_params);
        ++sent;
        unacknowledged += kChunk;
      }
      Frame frame = host.next();
      if (is_method(frame, "host/stream.ack"))
        unacknowledged -= static_cast<std::size_t>(frame.message()["params"]["bytes"].integer());
    }
    host.notify("reader", "stream/end", R"({"stream":"body"})");
    for (;;) {
      Frame frame = host.next();
      if (is_method(frame, "host/log")) {
        if (frame.message()["params"]["message"].str() != "read " + std::to_string(kChunk * kChunks))
          state.SkipWithError("the plugin read something else");
        break;
      }
    }
  }
  const double chunks = static_cast<double>(state.iterations() * kChunks);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunks * kChunk));
  state.counters["process_cpu_us_per_chunk"] = (process_cpu_ms(host.pid()) - cpu_before) * 1000.0 / chunks;
  state.counters["bench_cpu_us_per_chunk"] = (process_cpu_ms(::getpid()) - own_cpu_before) * 1000.0 / chunks;
}
BENCHMARK(ResponseThroughTheBinary)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// The binary streams 64 MiB up: the host takes each write at once and answers the fetch after
// the body's close.
void UploadThroughTheBinary(benchmark::State& state) {
  TestHost host;
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
  host.on_request("host/stream.write", [](std::string_view, const Json&) { return std::string("{}"); });
  host.on_request("host/stream.close", [](std::string_view, const Json&) { return std::string("{}"); });
  host.load(PluginLoad{.name = "writer", .files = {{"main.js", kWriter}}, .grants = {"net"}});
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("writer")"; });
  const double cpu_before = process_cpu_ms(host.pid());
  const double own_cpu_before = process_cpu_ms(::getpid());
  int round = 0;
  for (auto _ : state) {
    host.notify("writer", "host/event", R"({"event":"go","n":)" + std::to_string(++round) + "}");
    std::optional<Json> fetch_id;
    std::size_t writes = 0;
    for (bool closed = false; !closed;) {
      Frame frame = host.next();
      if (is_method(frame, "host/net.fetch")) fetch_id = frame.message()["id"];
      if (is_method(frame, "host/stream.write")) ++writes;
      if (is_method(frame, "host/stream.close")) closed = true;
    }
    if (!fetch_id || writes != kChunks) state.SkipWithError("the body did not arrive whole");
    host.respond("writer", *fetch_id, R"({"status":200})");
    for (;;) {
      Frame frame = host.next();
      if (is_method(frame, "host/log")) break;
    }
  }
  const double chunks = static_cast<double>(state.iterations() * kChunks);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunks * kChunk));
  state.counters["process_cpu_us_per_chunk"] = (process_cpu_ms(host.pid()) - cpu_before) * 1000.0 / chunks;
  state.counters["bench_cpu_us_per_chunk"] = (process_cpu_ms(::getpid()) - own_cpu_before) * 1000.0 / chunks;
}
BENCHMARK(UploadThroughTheBinary)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

// One plugin runtime with the program's prelude, its outgoing messages kept for the bench.
struct Runtime {
  std::vector<std::string> sent;
  std::unique_ptr<runtime::PluginRuntime> runtime;
  std::string fault;  // why the runtime did not start

  explicit Runtime(const char* main_js) {
    auto made = runtime::PluginRuntime::create(
        "bench", [this](std::string text) { sent.push_back(std::move(text)); }, prelude::prelude_from_bytecode());
    if (!made.ok()) {
      fault = made.error();
      return;
    }
    runtime = std::move(made.value());
    channel::LoadSpec spec;
    spec.plugin = "bench";
    spec.id = "dev.bench";
    spec.entry = "main.js";
    spec.files = {{"main.js", main_js}};
    spec.grants = {"net"};
    spec.seed = std::string(64, '0');
    if (auto loaded = runtime->load(spec); !loaded.ok()) {
      fault = loaded.error();
      runtime = nullptr;
    }
  }

  std::uint64_t in_use() const { return runtime->engine().memory().in_use(); }

  // The id of the last request the plugin sent with this method.
  std::string last_request_id(std::string_view method) {
    for (auto it = sent.rbegin(); it != sent.rend(); ++it) {
      if (it->find(std::string(R"("method":")") + std::string(method) + "\"") == std::string::npos) continue;
      auto at = it->find(R"("id":)");
      if (at == std::string::npos) continue;
      return it->substr(at + 5, it->find(',', at) - at - 5);
    }
    return {};
  }
};

// The cost of one 64 KiB chunk inside the runtime, by what the turn does with it:
//   0: an unknown notification of the same size: the JSON text read, nothing else;
//   1: "stream/data" for a stream this side gave up: the JSON text and base64, then dropped;
//   2: "stream/data" with a reader waiting: all of 1, the reader's turn and the acknowledgement.
void ChunkInTheRuntime(benchmark::State& state) {
  const int what = static_cast<int>(state.range(0));
  Runtime bench(kReader);
  if (!bench.runtime) {
    state.SkipWithError(("the runtime did not start: " + bench.fault).c_str());
    return;
  }
  const std::string data = base64_of_chunk();
  std::string stream = "x";
  if (what == 1) {
    bench.runtime->message(R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"drop"}})");
    const std::string id = bench.last_request_id("host/net.fetch");
    bench.runtime->message(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"status":200,"stream":"gone"}})");
    stream = "gone";
  } else if (what == 2) {
    bench.runtime->message(R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"go","n":1}})");
    const std::string id = bench.last_request_id("host/net.fetch");
    bench.runtime->message(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"status":200,"stream":"read"}})");
    stream = "read";
  }
  const std::string method = what == 0 ? "bench/unknown" : "stream/data";
  const std::string message = R"({"jsonrpc":"2.0","method":")" + method + R"(","params":{"stream":")" + stream +
                              R"(","data":")" + data + R"("}})";
  std::uint64_t peak = 0;
  const std::uint64_t before = bench.in_use();
  std::size_t count = 0;
  for (auto _ : state) {
    bench.runtime->message(message);
    peak = std::max(peak, bench.in_use());
    if (++count % 256 == 0) bench.sent.clear();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunk));
  state.counters["metered_growth_KiB"] = static_cast<double>(peak - before) / 1024.0;
}
BENCHMARK(ChunkInTheRuntime)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

// A whole 64 MiB body through one runtime, read by `for await`: the highest the plugin's metered
// memory went above where it stood before the fetch.
void ResponseMeteredGrowth(benchmark::State& state) {
  Runtime bench(kReader);
  if (!bench.runtime) {
    state.SkipWithError(("the runtime did not start: " + bench.fault).c_str());
    return;
  }
  const std::string data = base64_of_chunk();
  int round = 0;
  std::uint64_t growth = 0;
  for (auto _ : state) {
    const std::uint64_t before = bench.in_use();
    std::uint64_t peak = before;
    const std::string n = std::to_string(++round);
    bench.runtime->message(R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"go","n":)" + n + "}}");
    const std::string id = bench.last_request_id("host/net.fetch");
    const std::string stream = "m" + n;
    bench.runtime->message(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{"status":200,"stream":")" + stream +
                           R"("}})");
    const std::string chunk =
        R"({"jsonrpc":"2.0","method":"stream/data","params":{"stream":")" + stream + R"(","data":")" + data + R"("}})";
    for (std::size_t i = 0; i < kChunks; ++i) {
      bench.runtime->message(chunk);
      peak = std::max(peak, bench.in_use());
      if (i % 64 == 0) bench.sent.clear();
    }
    bench.runtime->message(R"({"jsonrpc":"2.0","method":"stream/end","params":{"stream":")" + stream + R"("}})");
    peak = std::max(peak, bench.in_use());
    growth = std::max(growth, peak - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunks * kChunk));
  state.counters["metered_growth_KiB"] = static_cast<double>(growth) / 1024.0;
}
BENCHMARK(ResponseMeteredGrowth)->Iterations(3)->Unit(benchmark::kMillisecond);

// A whole 64 MiB body streamed up through one runtime, each write answered as it goes out.
void UploadMeteredGrowth(benchmark::State& state) {
  Runtime bench(kWriter);
  if (!bench.runtime) {
    state.SkipWithError(("the runtime did not start: " + bench.fault).c_str());
    return;
  }
  int round = 0;
  std::uint64_t growth = 0;
  for (auto _ : state) {
    const std::uint64_t before = bench.in_use();
    std::uint64_t peak = before;
    bench.sent.clear();
    bench.runtime->message(R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"go","n":)" +
                           std::to_string(++round) + "}}");
    const std::string fetch = bench.last_request_id("host/net.fetch");
    for (std::size_t answered = 0; answered <= kChunks;) {
      std::string id = bench.last_request_id(answered < kChunks ? "host/stream.write" : "host/stream.close");
      if (id.empty()) break;
      bench.sent.clear();
      bench.runtime->message(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})");
      peak = std::max(peak, bench.in_use());
      ++answered;
    }
    bench.runtime->message(R"({"jsonrpc":"2.0","id":)" + fetch + R"(,"result":{"status":200}})");
    growth = std::max(growth, peak - before);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kChunks * kChunk));
  state.counters["metered_growth_KiB"] = static_cast<double>(growth) / 1024.0;
}
BENCHMARK(UploadMeteredGrowth)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvalent::testing

int main(int argc, char** argv) {
  // The tests' host copies each 87 KB frame a few times while it reads it. Left to itself, glibc
  // gives those pages back to the kernel after every frame (a TLB flush on every core) and faults
  // them in again for the next: that, not the frames, was most of this side's time per chunk.
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
