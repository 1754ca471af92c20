#pragma once
// The module loader of one plugin runtime: it serves the engine every module a plugin imports,
// from the plugin's files (sent with each load, never read from the disk), the built-in
// modules and the prelude (the module "quorvalent" and the private modules it loads).
//
// Use, on the runtime's thread:
//   ModuleLoader loader(prelude);               // one per engine runtime, never moved
//   loader.install(runtime);                    // before the first import; outlives the runtime's use
//   loader.replace_files(std::move(spec.files)); // at every load, before its entry is evaluated
//   loader.source_for("main.ts?v=1");           // the entry's (or settings view's) source
//
// The engine resolves and loads a module's imports when the module is compiled, so declaring
// an entry module already reports a missing or refused import.
//
// Failures inside the engine become a ReferenceError whose message is
// "Error resolving module '{specifier}' from '{base}': {text}" or
// "Error loading module '{name}': {text}", {text} being the error texts of resolve_module and
// plugin_module_source.
//
// The prelude and the built-in modules that have bytecode (compiled by the build with this
// engine) are read from it instead of compiled: the module is the same, under the same name,
// with the same lines and columns in its stack traces, and a failure to read it (out of memory)
// is reported exactly as a failure to compile it.
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "runtime/builtins/builtin_table.hpp"
#include "runtime/engine/memory_meter.hpp"
#include "runtime/loader/module_sources.hpp"
#include "runtime/loader/prelude_code.hpp"

struct JSContext;
struct JSModuleDef;
struct JSRuntime;

namespace quorvalent::runtime {

class ModuleLoader {
 public:
  // `builtins` must be ordered by name and outlive the loader; the program's table by default.
  explicit ModuleLoader(PreludeCode prelude, std::span<const BuiltinModule> builtins = builtin_modules());
  explicit ModuleLoader(std::string prelude_source, std::span<const BuiltinModule> builtins = builtin_modules())
      : ModuleLoader(PreludeCode{std::move(prelude_source), {}}, builtins) {}
  ModuleLoader(const ModuleLoader&) = delete;
  ModuleLoader& operator=(const ModuleLoader&) = delete;

  // Makes this loader the module name resolver and module loader of `runtime`. The engine
  // keeps a pointer to the loader, which must stay alive until the runtime is freed. `meter`,
  // when given, counts the runtime's allocations; reading bytecode needs it (see
  // bytecode::read) and it must outlive the loader's use.
  void install(JSRuntime* runtime, engine::MemoryMeter* meter = nullptr);

  // Replaces the plugin's files (path, text), in the order the load gave them. A path given
  // twice keeps its last text. `generation_suffix` ("?v=3") is the load's: code without a module
  // of its own (an indirect eval, new Function) imports as a file at the root of the plugin's
  // folder in that load would, so it reaches neither a private built-in module nor a file of an
  // earlier load. Without one such code imports from the root unversioned.
  void replace_files(std::vector<std::pair<std::string, std::string>> files, std::string generation_suffix = {});

  // The JavaScript source of a plugin file's module, e.g. "main.ts?v=3", or the error text.
  Result<std::string> source_for(std::string_view name) const;

  // The name of the module `specifier` imports from the module named `base`, or the error text.
  Result<std::string> resolve(std::string_view base, std::string_view specifier) const;

 private:
  static char* normalize_hook(JSContext* context, const char* base, const char* specifier, void* opaque);
  static JSModuleDef* load_hook(JSContext* context, const char* name, void* opaque);
  JSModuleDef* load(JSContext* context, const char* name) const;

  PreludeCode prelude_;
  std::span<const BuiltinModule> builtins_;
  engine::MemoryMeter* meter_ = nullptr;
  PluginFiles files_;
  std::string generation_suffix_;
};

}  // namespace quorvalent::runtime
