#include "runtime/loader/module_loader.hpp"

#include <cstring>
#include <exception>
#include <new>

#include "quickjs.h"
#include "runtime/bytecode/reader.hpp"
#include "runtime/engine/value.hpp"
#include "runtime/loader/message_text.hpp"
#include "runtime/loader/module_resolution.hpp"

namespace quorvalent::runtime {
namespace {

// The engine formats its own error messages into a short buffer; ours can be longer, so the
// message is set on the error object whole.
void throw_reference_error(JSContext* context, const std::string& message) {
  JSValue error = JS_NewReferenceError(context, "%s", "");
  if (JS_IsException(error)) return;
  JS_DefinePropertyValueStr(context, error, "message", JS_NewStringLen(context, message.data(), message.size()),
                            JS_PROP_WRITABLE | JS_PROP_CONFIGURABLE);
  JS_Throw(context, error);
}

// The ": {text}" part is left out when there is no text.
std::string framed(std::string head, std::string_view text) {
  if (!text.empty()) head += text_of({": ", text});
  return head;
}

// Nothing thrown in C++ may unwind through the engine.
template <class Body>
auto without_exceptions(JSContext* context, Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    JS_ThrowOutOfMemory(context);
  } catch (const std::exception& failure) {
    JS_ThrowInternalError(context, "the module loader failed: %s", failure.what());
  } catch (...) {
    JS_ThrowInternalError(context, "the module loader failed");
  }
  return nullptr;
}

}  // namespace

ModuleLoader::ModuleLoader(PreludeCode prelude, std::span<const BuiltinModule> builtins)
    : prelude_(std::move(prelude)), builtins_(builtins) {}

void ModuleLoader::install(JSRuntime* runtime, engine::MemoryMeter* meter) {
  meter_ = meter;
  JS_SetModuleLoaderFunc(runtime, normalize_hook, load_hook, this);
}

void ModuleLoader::replace_files(std::vector<std::pair<std::string, std::string>> files,
                                 std::string generation_suffix) {
  generation_suffix_ = std::move(generation_suffix);
  files_.clear();
  for (auto& [path, text] : files) files_.insert_or_assign(std::move(path), std::move(text));
}

Result<std::string> ModuleLoader::source_for(std::string_view name) const { return plugin_module_source(files_, name); }

Result<std::string> ModuleLoader::resolve(std::string_view base, std::string_view specifier) const {
  // A plugin file's name carries its load's query; the prelude's and the built-ins' are known.
  // Anything else is the name of a script.
  const bool from_script = !generation_suffix_.empty() && base.find('?') == std::string_view::npos &&
                           !is_prelude_module(base) && find_builtin(builtins_, base) == nullptr;
  if (from_script) return resolve_module(builtins_, "<script>" + generation_suffix_, specifier, prelude_.modules);
  return resolve_module(builtins_, base, specifier, prelude_.modules);
}

char* ModuleLoader::normalize_hook(JSContext* context, const char* base, const char* specifier, void* opaque) {
  return without_exceptions(context, [&]() -> char* {
    auto resolved = static_cast<const ModuleLoader*>(opaque)->resolve(base, specifier);
    if (!resolved) {
      throw_reference_error(
          context, framed(text_of({"Error resolving module '", specifier, "' from '", base, "'"}), resolved.error()));
      return nullptr;
    }
    // The engine takes the name over and frees it with its own allocator.
    auto* name = static_cast<char*>(js_malloc(context, resolved->size() + 1));
    if (name == nullptr) return nullptr;
    std::memcpy(name, resolved->c_str(), resolved->size() + 1);
    return name;
  });
}

JSModuleDef* ModuleLoader::load_hook(JSContext* context, const char* name, void* opaque) {
  return without_exceptions(context, [&] { return static_cast<const ModuleLoader*>(opaque)->load(context, name); });
}

JSModuleDef* ModuleLoader::load(JSContext* context, const char* name) const {
  std::string_view module_name(name);
  // Built-in JavaScript is compiled straight from the embedded bytes (NUL-terminated); only
  // what the loader makes is held here.
  std::string_view source;
  std::span<const std::uint8_t> bytecode;
  Result<std::string> made = std::string();
  if (module_name == kPreludeModuleName) {
    source = prelude_.source;
    bytecode = prelude_.bytecode;
  } else if (const BuiltinModule* own =
                 is_prelude_module(module_name) ? find_builtin(prelude_.modules, module_name) : nullptr;
             own != nullptr) {
    source = own->source;
    bytecode = own->bytecode;
  } else if (const BuiltinModule* builtin = find_builtin(builtins_, module_name); builtin != nullptr) {
    // The build compiles a TypeScript module's bytecode from its erased text.
    bytecode = builtin->bytecode;
    if (bytecode.empty() && is_typescript_module(builtin->file_name)) {
      made = erase_typescript(builtin->file_name, builtin->source);
      if (made) source = *made;
    } else {
      source = builtin->source;
    }
  } else {
    made = source_for(module_name);
    if (made) source = *made;
  }
  if (!made) {
    throw_reference_error(context, framed(text_of({"Error loading module '", module_name, "'"}), made.error()));
    return nullptr;
  }

  // Either way a failure leaves the engine's exception pending: a syntax error, or running out of
  // memory while compiling or reading.
  engine::Value compiled = !bytecode.empty()
                               ? bytecode::read(context, bytecode, meter_)
                               : engine::Value::take(context, JS_Eval(context, source.data(), source.size(), name,
                                                                      JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY));
  if (compiled.is_exception()) return nullptr;
  if (!JS_IsModule(compiled.get())) {
    // Bytecode the build compiled as a script: a fault of the build, never of the plugin.
    JS_ThrowInternalError(context, "the bytecode of %s is not a module", name);
    return nullptr;
  }
  // The engine keeps the module itself; our reference to it ends here.
  return static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(compiled.get()));
}

}  // namespace quorvalent::runtime
