#include "runtime/engine/engine.hpp"

namespace quorvalent::runtime::engine {

Result<std::unique_ptr<Engine>> Engine::create(const Clock& clock) {
  auto engine = std::make_unique<Engine>(Key{}, clock);
  engine->runtime_ = JS_NewRuntime2(&MemoryMeter::engine_functions, &engine->memory_);
  if (engine->runtime_ == nullptr) return fail("the engine could not allocate its runtime");
  JS_SetMaxStackSize(engine->runtime_, stack_size);
  JS_SetInterruptHandler(engine->runtime_, &Engine::interrupt, engine.get());
  engine->context_ = JS_NewContext(engine->runtime_);
  if (engine->context_ == nullptr) return fail("the engine could not make a context");
  return engine;
}

Engine::~Engine() {
  if (context_ != nullptr) JS_FreeContext(context_);
  if (runtime_ != nullptr) JS_FreeRuntime(runtime_);
}

int Engine::interrupt(JSRuntime*, void* opaque) {
  auto& engine = *static_cast<Engine*>(opaque);
  return engine.busy_.check() || engine.memory_.exceeded() ? 1 : 0;
}

std::optional<LimitPassed> Engine::limit_passed() const {
  if (busy_.exceeded()) return LimitPassed::busy;
  if (memory_.exceeded()) return LimitPassed::memory;
  return std::nullopt;
}

}  // namespace quorvalent::runtime::engine
