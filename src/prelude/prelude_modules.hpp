#pragma once
// The prelude's private modules: each feature and each chunk of code the bundle's entries share,
// named "quorvalent/prelude/<path>" ("quorvalent/prelude/features/tools.js"). Only the prelude
// imports them, and only the prelude's loader serves them. scripts/prelude/bundle.mjs generates
// both tables, ordered by name.
#include <span>

#include "runtime/builtins/builtin_table.hpp"

namespace quorvalent::prelude {

// The modules with their text (no bytecode).
std::span<const runtime::BuiltinModule> prelude_module_sources();

// The modules with their bytecode only, what the program's runtimes read.
std::span<const runtime::BuiltinModule> prelude_module_bytecode();

}  // namespace quorvalent::prelude
