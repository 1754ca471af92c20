#pragma once

#include <cstdint>
#include <span>

#include "runtime/loader/prelude_code.hpp"

namespace quorvalent::prelude {

// The bundled prelude compiled at build time into the engine's bytecode for the module
// `quorvalent`: what the program's runtimes read instead of compiling prelude_source().
std::span<const std::uint8_t> prelude_bytecode();

// The bundled prelude as bytecode for a module loader: the entry and its private modules.
runtime::PreludeCode prelude_from_bytecode();

}  // namespace quorvalent::prelude
