#pragma once
// One engine runtime with one full context, allocating through a MemoryMeter and interrupted by
// a BusyMeter. The engine belongs to the thread that created it: its stack limit is measured
// from that thread's stack.
#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>

#include "common/mebibytes.hpp"
#include "common/result.hpp"
#include "quickjs.h"
#include "runtime/engine/busy_meter.hpp"
#include "runtime/engine/clock.hpp"
#include "runtime/engine/memory_meter.hpp"

namespace quorvalent::runtime::engine {

enum class LimitPassed { busy, memory };

class Engine {
 public:
  // Deep recursion in a script ends in the engine's stack overflow error well before the
  // thread's own stack runs out.
  static constexpr std::size_t stack_size = kBytesPerMiB;

  // The error text, when there is one, says why the engine could not start.
  static Result<std::unique_ptr<Engine>> create(const Clock& clock);

  // Only `create` can make one; the key lets it use std::make_unique.
  class Key {
    friend class Engine;
    explicit Key() = default;
  };

  Engine(Key, const Clock& clock) : busy_(clock) {}

  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine();

  JSRuntime* runtime() const { return runtime_; }
  JSContext* context() const { return context_; }
  MemoryMeter& memory() { return memory_; }
  const MemoryMeter& memory() const { return memory_; }
  BusyMeter& busy() { return busy_; }
  const BusyMeter& busy() const { return busy_; }

  // Which meter has said stop, the busy meter first; none while both are within their limits.
  std::optional<LimitPassed> limit_passed() const;
  // A limit was passed, or an end request cut a turn: either way no more JavaScript runs, and an
  // exception is the interruption itself, not the script's.
  bool over_limit() const { return busy_.exceeded() || busy_.ended() || memory_.exceeded(); }

  // Frees the modules `named(name)` picks once they have run and nothing holds them (the files
  // of loads that a reload replaced), then collects what they held. Returns how many.
  template <class Named>
  std::size_t forget_modules(Named&& named) {
    return forget_modules_where([](void* data, std::string_view name) { return (*static_cast<Named*>(data))(name); },
                                &named);
  }

  // Sets both meters aside while it lives: nothing is interrupted and no allocation refused.
  // For reading what a script stopped at a limit left behind (the stack of the stop).
  class MetersSetAside {
   public:
    explicit MetersSetAside(Engine& engine) : engine_(engine), memory_(engine.memory_) {
      JS_SetInterruptHandler(engine.runtime_, nullptr, nullptr);
    }
    ~MetersSetAside() { JS_SetInterruptHandler(engine_.runtime_, &Engine::interrupt, &engine_); }
    MetersSetAside(const MetersSetAside&) = delete;
    MetersSetAside& operator=(const MetersSetAside&) = delete;

   private:
    Engine& engine_;
    MemoryMeter::LimitSetAside memory_;
  };

 private:
  static int interrupt(JSRuntime* runtime, void* opaque);
  std::size_t forget_modules_where(bool (*named)(void*, std::string_view), void* data);

  // The meters outlive the engine handles: the runtime's last release goes through the meter.
  MemoryMeter memory_;
  BusyMeter busy_;
  JSRuntime* runtime_ = nullptr;
  JSContext* context_ = nullptr;
};

}  // namespace quorvalent::runtime::engine
