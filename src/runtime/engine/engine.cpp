#include "runtime/engine/engine.hpp"

namespace quorvalent::runtime::engine {

Result<std::unique_ptr<Engine>> Engine::create(const Clock& clock) {
  auto engine = std::make_unique<Engine>(Key{}, clock);
  engine->runtime_ = JS_NewRuntime2(&MemoryMeter::engine_functions, &engine->memory_);
  if (engine->runtime_ == nullptr) return fail("the engine could not allocate its runtime");
  JS_SetMaxStackSize(engine->runtime_, stack_size);
  JS_SetInterruptHandler(engine->runtime_, &Engine::interrupt, engine.get());
  // The watchdog makes the engine ask the handler as soon as a turn is due to stop, even inside
  // a long built-in operation (the engine's patch, cmake/quickjs-patches, polls there).
  engine->busy_.watch([runtime = engine->runtime_] { JS_RequestInterrupt(runtime); });
  // Running out of memory stops the script at the allocation that failed, not at the engine's
  // next regular poll: in between, the script could catch the failure, and the stop would lose
  // the stack of where it happened.
  engine->memory_.on_exceeded([](void* runtime) { JS_RequestInterrupt(static_cast<JSRuntime*>(runtime)); },
                              engine->runtime_);
  engine->context_ = JS_NewContext(engine->runtime_);
  if (engine->context_ == nullptr) return fail("the engine could not make a context");
  return engine;
}

Engine::~Engine() {
  busy_.unwatch();
  // Freeing asks nothing more of the meters: no allocation of the teardown is refused.
  if (runtime_ != nullptr) JS_SetInterruptHandler(runtime_, nullptr, nullptr);
  if (context_ != nullptr) JS_FreeContext(context_);
  if (runtime_ != nullptr) JS_FreeRuntime(runtime_);
}

int Engine::interrupt(JSRuntime*, void* opaque) {
  auto& engine = *static_cast<Engine*>(opaque);
  return engine.busy_.check() || engine.memory_.exceeded() ? 1 : 0;
}

std::size_t Engine::forget_modules_where(bool (*named)(void*, std::string_view), void* data) {
  struct Ask {
    bool (*named)(void*, std::string_view);
    void* data;
  } ask{named, data};
  // Reading the names must not be refused when the plugin's memory is nearly full: that is when
  // forgetting matters most.
  MetersSetAside aside(*this);
  const int freed = JS_ForgetModules(
      context_,
      [](JSContext* context, JSAtom name, void* opaque) {
        const auto& ask = *static_cast<Ask*>(opaque);
        const char* text = JS_AtomToCString(context, name);
        if (text == nullptr) return false;
        const bool forget = ask.named(ask.data, text);
        JS_FreeCString(context, text);
        return forget;
      },
      &ask);
  if (freed <= 0) return 0;
  // What the modules held is in cycles (functions and their scopes): only a collection frees it.
  JS_RunGC(runtime_);
  return static_cast<std::size_t>(freed);
}

std::optional<LimitPassed> Engine::limit_passed() const {
  if (busy_.exceeded()) return LimitPassed::busy;
  if (memory_.exceeded()) return LimitPassed::memory;
  return std::nullopt;
}

}  // namespace quorvalent::runtime::engine
