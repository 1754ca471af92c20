#pragma once
// How the module loader turns an import's specifier into a module name. Engine-free.
//
// Module names: "quorvalent" is the prelude; a built-in module is named as in the built-in
// table ("zod", "effect/Schema", "effect/chunk-24JE6KW5.js"); a plugin file is its path in the
// plugin's files followed by the generation suffix of the load that imported it
// ("src/util.ts?v=3"), so every load evaluates the plugin's modules afresh. The prelude's private
// modules are "quorvalent/prelude/<path>" ("quorvalent/prelude/features/tools.js"): only the
// prelude reaches them, by a relative import from "quorvalent" (which stands where
// "quorvalent/prelude/index.js" would) or from another of them.
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "runtime/builtins/builtin_table.hpp"

namespace quorvalent::runtime {

// The name of the prelude module.
inline constexpr std::string_view kPreludeModuleName = "quorvalent";
// What every private module of the prelude's name starts with.
inline constexpr std::string_view kPreludePrivatePrefix = "quorvalent/prelude/";

// Whether `name` is the prelude or one of its private modules: a module whose relative imports
// resolve among the prelude's private modules.
bool is_prelude_module(std::string_view name);

// Joins a relative `specifier` to the folder of `base` ("src/main.ts?v=2" + "./util.ts" gives
// "src/util.ts?v=2"). A query of the base (what follows its first "?") is carried over. Fails
// with "`{specifier}` leaves {root_label}" when ".." climbs above the root.
Result<std::string> join_module_path(std::string_view base, std::string_view specifier, std::string_view root_label);

// The name of the module `specifier` imports from the module named `base`, or the error text.
// `builtins` and `prelude_modules` are ordered by name. A relative import from a plugin file is
// not checked here: loading it finds out whether the file exists. A private module of the prelude
// is never the name of what a module other than the prelude's imports.
Result<std::string> resolve_module(std::span<const BuiltinModule> builtins, std::string_view base,
                                   std::string_view specifier, std::span<const BuiltinModule> prelude_modules = {});

}  // namespace quorvalent::runtime
