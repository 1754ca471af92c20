// The first import of a built-in module in a fresh engine runtime: how long it takes, and how
// much memory the engine holds for it afterwards. Only the import is timed; making the runtime
// is not. The program reads the modules' bytecode; the "source" variants compile their sources,
// to show what the bytecode saves.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "quickjs.h"
#include "runtime/loader/module_loader.hpp"

namespace {

// Counts what the engine allocates, by the allocator's usable size of each block.
struct AllocationCount {
  std::size_t in_use = 0;
  std::size_t allocated = 0;
};

// Adds a block's usable size, which can exceed the size asked for, to both totals: in_use is what
// the engine holds now and goes down on free, while allocated only grows, so after a malloc of
// usable size 32 and its free, in_use is back where it was and allocated is 32 higher.
void count_in(AllocationCount& count, void* block) {
  if (block == nullptr) return;
  std::size_t size = malloc_usable_size(block);
  count.in_use += size;
  count.allocated += size;
}

// The engine's allocator hooks, each passing the AllocationCount given as the runtime's opaque
// pointer. A null result from calloc or malloc is passed back to the engine uncounted.
const JSMallocFunctions kCountingMalloc{
    [](void* opaque, std::size_t n, std::size_t size) {
      void* block = std::calloc(n, size);
      count_in(*static_cast<AllocationCount*>(opaque), block);
      return block;
    },
    [](void* opaque, std::size_t size) {
      void* block = std::malloc(size);
      count_in(*static_cast<AllocationCount*>(opaque), block);
      return block;
    },
    [](void* opaque, void* block) {
      if (block == nullptr) return;
      static_cast<AllocationCount*>(opaque)->in_use -= malloc_usable_size(block);
      std::free(block);
    },
    [](void* opaque, void* block, std::size_t size) {
      // A failed realloc with a nonzero size leaves the old block valid, so the counts stay as
      // they were. A block of usable size 24 grown into one of 40 lowers in_use by 24, then raises
      // in_use and allocated by 40.
      auto& count = *static_cast<AllocationCount*>(opaque);
      std::size_t old_size = block != nullptr ? malloc_usable_size(block) : 0;
      void* grown = std::realloc(block, size);
      if (grown == nullptr && size != 0) return grown;
      count.in_use -= old_size;
      count_in(count, grown);
      return grown;
    },
    [](const void* block) { return malloc_usable_size(const_cast<void*>(block)); },
};

// What the prelude gives every plugin and the libraries use at their top level.
constexpr const char* kWebGlobals = R"(
  globalThis.TextEncoder = class TextEncoder {
    encode(text = '') { return Uint8Array.from(unescape(encodeURIComponent(String(text))), (c) => c.charCodeAt(0)); }
  };
  globalThis.TextDecoder = class TextDecoder {
    decode(bytes = new Uint8Array()) { return decodeURIComponent(escape(String.fromCharCode(...bytes))); }
  };
)";

// The program's table without its bytecode.
std::span<const quorvalent::runtime::BuiltinModule> sources_only() {
  // Built once on first call and kept for the process, so the returned span stays valid and every
  // iteration shares one copy.
  static const std::vector<quorvalent::runtime::BuiltinModule> table = [] {
    std::vector<quorvalent::runtime::BuiltinModule> copy(quorvalent::runtime::builtin_modules().begin(),
                                                         quorvalent::runtime::builtin_modules().end());
    for (auto& entry : copy) entry.bytecode = {};
    return copy;
  }();
  return table;
}

// One runtime and one context for a single import; the runtime is created with the counting
// allocator, so every engine allocation lands in count_.
class FreshEngine {
 public:
  explicit FreshEngine(std::span<const quorvalent::runtime::BuiltinModule> builtins)
      : loader_(std::string("export {};"), builtins) {
    runtime_ = JS_NewRuntime2(&kCountingMalloc, &count_);
    JS_SetMaxStackSize(runtime_, 1024 * 1024);
    loader_.install(runtime_);
    context_ = JS_NewContext(runtime_);
    // Evaluated as a plain script during construction, so its memory is already in the count that
    // first_import snapshots before timing.
    JSValue done = JS_Eval(context_, kWebGlobals, std::char_traits<char>::length(kWebGlobals), "<globals>", 0);
    if (JS_IsException(done)) throw std::runtime_error("the web globals failed");
    JS_FreeValue(context_, done);
  }
  // The context is freed before its runtime, and both before count_ is destroyed, since freeing
  // still calls the hooks that write into count_.
  ~FreshEngine() {
    JS_FreeContext(context_);
    JS_FreeRuntime(runtime_);
  }

  void import(const std::string& specifier) {
    // Storing the namespace on globalThis keeps it reachable after the import, so its memory stays
    // in in_use and shows as held.
    std::string source = "import * as m from '" + specifier + "'; globalThis.m = m;";
    JSValue module = JS_Eval(context_, source.c_str(), source.size(), "main.js?v=1",
                             JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
    if (JS_IsException(module)) throw std::runtime_error("the import failed");
    JSValue promise = JS_EvalFunction(context_, module);
    JSContext* job_context = nullptr;
    // Runs queued jobs until none are left, or until one fails, which returns a negative value and
    // ends the loop early.
    while (JS_ExecutePendingJob(runtime_, &job_context) > 0) {
    }
    // A rejected or still pending promise means the import did not complete, and the run throws.
    bool fulfilled = JS_PromiseState(context_, promise) == JS_PROMISE_FULFILLED;
    JS_FreeValue(context_, promise);
    if (!fulfilled) throw std::runtime_error("the import did not finish");
  }

  // Public so first_import can read it before and after the import.
  AllocationCount count_;

 private:
  quorvalent::runtime::ModuleLoader loader_;
  JSRuntime* runtime_ = nullptr;
  JSContext* context_ = nullptr;
};

void first_import(benchmark::State& state, const std::string& specifier, bool from_source = false) {
  double held = 0;
  double allocated = 0;
  for (auto _ : state) {
    // Building the engine is untimed; so is its destruction, because the block closes before
    // timing resumes.
    state.PauseTiming();
    {
      FreshEngine engine(from_source ? sources_only() : quorvalent::runtime::builtin_modules());
      AllocationCount before = engine.count_;
      state.ResumeTiming();
      engine.import(specifier);
      state.PauseTiming();
      // held is what the engine still holds after the import; allocated is everything the import
      // asked for, including blocks it has already freed.
      held += static_cast<double>(engine.count_.in_use - before.in_use);
      allocated += static_cast<double>(engine.count_.allocated - before.allocated);
    }
    state.ResumeTiming();
  }
  // kAvgIterations divides each sum by the iteration count, giving bytes per import.
  state.counters["held_bytes"] = benchmark::Counter(held, benchmark::Counter::kAvgIterations);
  state.counters["allocated_bytes"] = benchmark::Counter(allocated, benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(first_import, zod, std::string("zod"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_import, effect_Effect, std::string("effect/Effect"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_import, effect_Schema, std::string("effect/Schema"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_import, zod_source, std::string("zod"), true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_import, effect_Effect_source, std::string("effect/Effect"), true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(first_import, effect_Schema_source, std::string("effect/Schema"), true)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
