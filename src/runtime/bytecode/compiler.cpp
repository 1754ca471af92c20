#include "runtime/bytecode/compiler.hpp"

#include <memory>
#include <string>

#include "quickjs.h"
#include "runtime/engine/thrown_description.hpp"
#include "runtime/engine/value.hpp"

namespace quorvalent::runtime::bytecode {
namespace {

using engine::Value;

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

// The pending exception, as "SyntaxError: ..." followed by its stack, which says where.
std::string described_exception(JSContext* context) {
  return engine::describe_thrown(Value::exception(context), engine::ThrownStyle::text_and_stack);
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
  Value compiled =
      Value::take(context.get(), JS_Eval(context.get(), text.c_str(), text.size(), file_name.c_str(), flags));
  if (compiled.is_exception()) return fail(described_exception(context.get()));

  std::size_t size = 0;
  std::uint8_t* written = JS_WriteObject(context.get(), &size, compiled.get(), kWriteFlags);
  if (written == nullptr) return fail(described_exception(context.get()));
  std::vector<std::uint8_t> bytes(written, written + size);
  js_free(context.get(), written);
  return bytes;
}

}  // namespace quorvalent::runtime::bytecode
