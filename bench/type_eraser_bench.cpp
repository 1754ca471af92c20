// Type erasure throughput over the TypeScript sources of the pinned effect and zod packages,
// single-threaded, and the memory one erasure holds at its peak relative to the input.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "typescript/type_eraser.hpp"

namespace {

// Heap accounting for the memory figure: bytes live now and the most seen since the last reset.
std::size_t live_bytes = 0;
std::size_t peak_bytes = 0;

struct Corpus {
  std::vector<std::string> sources;
  std::size_t bytes = 0;
};

const Corpus& corpus() {
  static const Corpus loaded = [] {
    Corpus result;
    std::vector<std::filesystem::path> files;
    for (const char* package : {"effect/src", "zod/src"}) {
      const auto root = std::filesystem::path(QPH_SOURCE_DIR) / "plugins/node_modules" / package;
      if (!std::filesystem::exists(root)) continue;
      for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.is_regular_file() && entry.path().extension() == ".ts") files.push_back(entry.path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
      std::ifstream in(file, std::ios::binary);
      result.sources.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      result.bytes += result.sources.back().size();
    }
    return result;
  }();
  return loaded;
}

void BM_EraseCorpus(benchmark::State& state) {
  const auto& files = corpus();
  if (files.sources.empty()) {
    state.SkipWithError("the effect and zod sources are not installed (plugins/node_modules)");
    return;
  }
  std::size_t refused = 0;
  for (auto _ : state) {
    refused = 0;
    for (const auto& source : files.sources) {
      auto output = quorvalent::typescript::erase_types("bench.ts", source);
      refused += output.faults.empty() ? 0 : 1;
      benchmark::DoNotOptimize(output);
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * files.bytes));
  state.counters["files"] = static_cast<double>(files.sources.size());
  state.counters["refused"] = static_cast<double>(refused);
}
BENCHMARK(BM_EraseCorpus)->Unit(benchmark::kMillisecond);

// Every module that erases, joined into one, repeated once, twice and four times: throughput
// stays flat and peak memory stays a fixed multiple of the input when both are linear.
void BM_EraseGrowingModule(benchmark::State& state) {
  const auto& files = corpus();
  if (files.sources.empty()) {
    state.SkipWithError("the effect and zod sources are not installed (plugins/node_modules)");
    return;
  }
  std::string joined;
  for (const auto& candidate : files.sources) {
    if (quorvalent::typescript::erase_types("bench.ts", candidate).faults.empty()) joined += candidate + "\n;\n";
  }
  std::string source;
  for (std::int64_t i = 0; i < state.range(0); ++i) source += joined;
  std::size_t peak = 0;
  bool refused = false;
  for (auto _ : state) {
    const auto baseline = live_bytes;
    peak_bytes = live_bytes;
    auto output = quorvalent::typescript::erase_types("bench.ts", source);
    peak = peak_bytes - baseline;
    refused = !output.faults.empty();
    benchmark::DoNotOptimize(output);
  }
  if (refused) state.SkipWithError("the joined module was refused");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * source.size()));
  state.counters["input_bytes"] = static_cast<double>(source.size());
  state.counters["peak_heap_per_input_byte"] = static_cast<double>(peak) / static_cast<double>(source.size());
}
BENCHMARK(BM_EraseGrowingModule)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond);

}  // namespace

// Counting allocator: every block carries its size in front of it.
void* operator new(std::size_t size) {
  auto* block = static_cast<std::size_t*>(std::malloc(size + sizeof(std::max_align_t)));
  if (block == nullptr) throw std::bad_alloc();
  *block = size;
  live_bytes += size;
  peak_bytes = std::max(peak_bytes, live_bytes);
  return reinterpret_cast<char*>(block) + sizeof(std::max_align_t);
}

void operator delete(void* pointer) noexcept {
  if (pointer == nullptr) return;
  auto* block = reinterpret_cast<std::size_t*>(static_cast<char*>(pointer) - sizeof(std::max_align_t));
  live_bytes -= *block;
  std::free(block);
}

void operator delete(void* pointer, std::size_t) noexcept { operator delete(pointer); }

BENCHMARK_MAIN();
