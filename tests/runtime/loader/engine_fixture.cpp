/*
 * Builds a bare engine for tests: each constructor gives the loader its prelude and built-ins,
 * then start creates the runtime, allocating through the meter when one is given, installs the
 * loader, creates the context and defines UTF-8 text codecs. run_module compiles a module,
 * evaluates it, drains the job queue and reads the promise's state, while evaluate runs a script.
 * text_of turns each value into a string and frees it.
 */
#include "runtime/loader/engine_fixture.hpp"

#include <stdexcept>

namespace quorvalent::runtime::testing {

Engine::Engine(std::span<const BuiltinModule> builtins, std::string prelude) : loader_(std::move(prelude), builtins) {
  start(nullptr);
}

Engine::Engine(PreludeCode prelude) : loader_(std::move(prelude)) { start(nullptr); }

Engine::Engine(engine::MemoryMeter& meter) : loader_(std::string("export {};")) { start(&meter); }

void Engine::start(engine::MemoryMeter* meter) {
  runtime_ = meter != nullptr ? JS_NewRuntime2(&engine::MemoryMeter::engine_functions, meter) : JS_NewRuntime();
  if (runtime_ == nullptr) throw std::runtime_error("no engine runtime");
  JS_SetMaxStackSize(runtime_, 1024 * 1024);
  // The loader gets the same meter the runtime allocates through, or null when there is none.
  loader_.install(runtime_, meter);
  context_ = JS_NewContext(runtime_);
  if (context_ == nullptr) throw std::runtime_error("no engine context");
  // The libraries expect the web's text codecs at their top level; the prelude gives a plugin
  // the real ones, and these UTF-8-only stand-ins are enough here.
  std::string globals = evaluate(R"(
    globalThis.TextEncoder = class TextEncoder {
      get encoding() { return 'utf-8'; }
      encode(text = '') {
        return Uint8Array.from(unescape(encodeURIComponent(String(text))), (c) => c.charCodeAt(0));
      }
    };
    globalThis.TextDecoder = class TextDecoder {
      get encoding() { return 'utf-8'; }
      decode(bytes = new Uint8Array()) {
        const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes.buffer ?? bytes);
        return decodeURIComponent(escape(String.fromCharCode(...view)));
      }
    };
    'ready';
  )");
  // The script ends with 'ready', so any other text is what evaluate made of a thrown value.
  if (globals != "ready") throw std::runtime_error("the web globals failed: " + globals);
}

Engine::~Engine() {
  // The context is freed before the runtime that owns it.
  JS_FreeContext(context_);
  JS_FreeRuntime(runtime_);
}

std::string Engine::text_of(JSValue value) {
  const char* text = JS_ToCString(context_, value);
  // JS_ToCString gives null when the conversion itself throws, so the value still yields text.
  std::string out = text != nullptr ? text : "(no text)";
  JS_FreeCString(context_, text);
  JS_FreeValue(context_, value);
  return out;
}

void Engine::run_jobs() {
  JSContext* job_context = nullptr;
  // A negative return, a job that threw, also keeps the loop going; it stops only when no job is
  // left.
  while (JS_ExecutePendingJob(runtime_, &job_context) != 0) {
  }
}

Result<void> Engine::run_module(std::string_view name, std::string_view source) {
  std::string text(source);
  std::string module_name(name);
  // Compiling only gives the module object, which JS_EvalFunction then evaluates into a promise,
  // so top-level await settles through the job queue.
  JSValue module = JS_Eval(context_, text.c_str(), text.size(), module_name.c_str(),
                           JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
  if (JS_IsException(module)) return fail(text_of(JS_GetException(context_)));
  JSValue promise = JS_EvalFunction(context_, module);
  if (JS_IsException(promise)) return fail(text_of(JS_GetException(context_)));
  run_jobs();
  JSPromiseStateEnum state = JS_PromiseState(context_, promise);
  Result<void> outcome;
  // Still pending after every job ran means the module awaits something that nothing will settle.
  if (state == JS_PROMISE_PENDING) {
    outcome = fail("pending");
  } else if (state == JS_PROMISE_REJECTED) {
    outcome = fail(text_of(JS_PromiseResult(context_, promise)));
  }
  JS_FreeValue(context_, promise);
  return outcome;
}

std::string Engine::evaluate(std::string_view expression) {
  std::string text(expression);
  JSValue value = JS_Eval(context_, text.c_str(), text.size(), "<test>", JS_EVAL_TYPE_GLOBAL);
  if (JS_IsException(value)) return text_of(JS_GetException(context_));
  return text_of(value);
}

}  // namespace quorvalent::runtime::testing
