#pragma once
// How the module loader turns an import's specifier into a module name. Engine-free.
//
// Module names: "quorvalent" is the prelude; a built-in module is named as in the built-in
// table ("zod", "effect/Schema", "effect/chunk-24JE6KW5.js"); a plugin file is its path in the
// plugin's files followed by the generation suffix of the load that imported it
// ("src/util.ts?v=3"), so every load evaluates the plugin's modules afresh.
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "runtime/builtins/builtin_table.hpp"

namespace quorvalent::runtime {

// The name of the prelude module.
inline constexpr std::string_view kPreludeModuleName = "quorvalent";

// Joins a relative `specifier` to the folder of `base` ("src/main.ts?v=2" + "./util.ts" gives
// "src/util.ts?v=2"). A query of the base (what follows its first "?") is carried over. Fails
// with "`{specifier}` leaves {root_label}" when ".." climbs above the root.
Result<std::string> join_module_path(std::string_view base, std::string_view specifier, std::string_view root_label);

// The name of the module `specifier` imports from the module named `base`, or the error text.
// `builtins` is ordered by name. A relative import from a plugin file is not checked here:
// loading it finds out whether the file exists.
Result<std::string> resolve_module(std::span<const BuiltinModule> builtins, std::string_view base,
                                   std::string_view specifier);

}  // namespace quorvalent::runtime
