// Throughput of the checks and codecs the natives run on every message and buffer.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "json/scanner.hpp"
#include "runtime/natives/base64.hpp"

namespace {

using namespace quorvalent::runtime;

// A JSON-RPC message shaped like an outgoing view patch: nested ops, texts and numbers.
std::string patch_message(std::size_t ops) {
  // Each op carries an escaped non-ASCII character and escaped quotes, nested objects and negative
  // and fractional numbers, so the scanner meets every kind of token. With two ops the array holds
  // two such objects with one comma between them.
  std::string text = R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":7,"ops":[)";
  for (std::size_t i = 0; i < ops; ++i) {
    if (i) text += ',';
    text += R"({"op":"setText","node":)" + std::to_string(i) +
            R"(,"text":"Line of streamed chat text with some words \u00e9 and \"quotes\" in it",)" +
            R"("style":{"color":"muted","padding":[4,8.5,4,-8]}})";
  }
  text += "]}}";
  return text;
}

void BM_JsonScan(benchmark::State& state) {
  const std::string text = patch_message(static_cast<std::size_t>(state.range(0)));
  // DoNotOptimize keeps the result, so the scan cannot be optimized away.
  for (auto _ : state) benchmark::DoNotOptimize(quorvalent::json::is_one_value(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonScan)->Arg(1)->Arg(100)->Arg(10000);

std::vector<std::uint8_t> sample_bytes(std::size_t size) {
  std::vector<std::uint8_t> bytes(size);
  // Each byte is bits 13 to 20 of i times a fixed odd constant, for varied input that is the same
  // on every run; i = 0 gives 0.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 2654435761u >> 13);
  return bytes;
}

void BM_Base64Encode(benchmark::State& state) {
  const std::vector<std::uint8_t> bytes = sample_bytes(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(base64_encode(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Base64Encode)->Arg(64)->Arg(64 << 10);

void BM_Base64Decode(benchmark::State& state) {
  const std::string text = base64_encode(sample_bytes(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) benchmark::DoNotOptimize(base64_decode(text));
  // The throughput counts the encoded text's length, not the count of decoded bytes, so it is not
  // measured on the same basis as the encode figure.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64Decode)->Arg(64)->Arg(64 << 10);

}  // namespace

BENCHMARK_MAIN();
