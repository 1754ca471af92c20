#pragma once

#include <cstdint>
#include <span>

namespace quorvalent::prelude {

// The bundled prelude compiled at build time into the engine's bytecode for the module
// `quorvalent`: what the program's runtimes read instead of compiling prelude_source().
std::span<const std::uint8_t> prelude_bytecode();

}  // namespace quorvalent::prelude
