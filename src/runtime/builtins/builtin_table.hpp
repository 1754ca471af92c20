#pragma once
// The built-in modules compiled into the program: the effect modules and their shared chunks,
// zod, and the program's own TypeScript modules. scripts/plugin-builtins/build generates the
// table at build time; the sources are embedded as text and as engine bytecode, which a runtime
// reads on a module's first import.
// The program's own modules are the files under src/runtime/builtins/quorvalent/ (".ts" or
// ".js"), named by their path without the extension: quorvalent/services.ts is
// "quorvalent/services".
#include <cstdint>
#include <span>
#include <string_view>

namespace quorvalent::runtime {

struct BuiltinModule {
  std::string_view name;       // what modules import, e.g. "effect/Schema" or "effect/chunk-24JE6KW5.js"
  std::string_view file_name;  // the name with its extension: ".ts" sources have their types erased on load
  std::string_view source;     // followed in memory by a NUL the view does not count
  bool is_public;              // whether a plugin may import it by its bare name
  // The module compiled by the build into engine bytecode (from the erased text for ".ts"),
  // which the loader reads instead of compiling `source`; empty where there is none.
  std::span<const std::uint8_t> bytecode = {};
};

// The program's table, ordered by name (byte order).
std::span<const BuiltinModule> builtin_modules();

// The entry named exactly `name` in a table ordered by name, or nullptr.
const BuiltinModule* find_builtin(std::span<const BuiltinModule> table, std::string_view name);

}  // namespace quorvalent::runtime
