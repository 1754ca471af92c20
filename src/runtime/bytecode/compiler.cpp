#include "runtime/bytecode/compiler.hpp"

#include <memory>
#include <string>

#include "quickjs.h"

namespace quorvalent::runtime::bytecode {
namespace {

// What the bytecode keeps besides the code: debug information (file name, line and column
// tables) stays, for stack traces.
constexpr int kWriteFlags = JS_WRITE_OBJ_BYTECODE | JS_WRITE_OBJ_STRIP_SOURCE;

struct RuntimeDeleter {
  void operator()(JSRuntime* runtime) const { JS_FreeRuntime(runtime); }
};
struct ContextDeleter {
  void operator()(JSContext* context) const { JS_FreeContext(context); }
};

// The engine loads a module's imports while compiling it, but the bytecode keeps only their
// specifiers: an empty stand-in answers each import, and the runtime's loader resolves the
// specifiers when it reads the bytecode.
JSModuleDef* stand_in_module(JSContext* context, const char* name, void*) {
  return JS_NewCModule(context, name, [](JSContext*, JSModuleDef*) { return 0; });
}

std::string text_of(JSContext* context, JSValueConst value) {
  const char* text = JS_ToCString(context, value);
  std::string out = text != nullptr ? text : "(a value without text)";
  JS_FreeCString(context, text);
  return out;
}

// The pending exception, as "SyntaxError: ..." followed by its stack, which says where.
std::string describe_exception(JSContext* context) {
  JSValue exception = JS_GetException(context);
  std::string description = text_of(context, exception);
  if (JS_IsObject(exception)) {
    JSValue stack = JS_GetPropertyStr(context, exception, "stack");
    if (JS_IsString(stack)) {
      std::string trace = text_of(context, stack);
      if (!trace.empty()) description += "\n" + trace;
    }
    JS_FreeValue(context, stack);
  }
  JS_FreeValue(context, exception);
  return description;
}

}  // namespace

Result<std::vector<std::uint8_t>> compile(CodeKind kind, std::string_view name, std::string_view source) {
  std::unique_ptr<JSRuntime, RuntimeDeleter> runtime(JS_NewRuntime());
  if (!runtime) return fail("the engine could not allocate its runtime");
  JS_SetModuleLoaderFunc(runtime.get(), nullptr, stand_in_module, nullptr);
  std::unique_ptr<JSContext, ContextDeleter> context(JS_NewContext(runtime.get()));
  if (!context) return fail("the engine could not make a context");

  // The engine's parser wants the text NUL-terminated.
  const std::string text(source);
  const std::string file_name(name);
  const int flags = (kind == CodeKind::module ? JS_EVAL_TYPE_MODULE : JS_EVAL_TYPE_GLOBAL) | JS_EVAL_FLAG_COMPILE_ONLY;
  JSValue compiled = JS_Eval(context.get(), text.c_str(), text.size(), file_name.c_str(), flags);
  if (JS_IsException(compiled)) return fail(describe_exception(context.get()));

  std::size_t size = 0;
  std::uint8_t* written = JS_WriteObject(context.get(), &size, compiled, kWriteFlags);
  JS_FreeValue(context.get(), compiled);
  if (written == nullptr) return fail(describe_exception(context.get()));
  std::vector<std::uint8_t> bytes(written, written + size);
  js_free(context.get(), written);
  return bytes;
}

}  // namespace quorvalent::runtime::bytecode
