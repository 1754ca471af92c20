#pragma once
// Compiles JavaScript into the engine's bytecode, which a runtime of the same engine build reads
// instead of compiling the source again: the build does this for the embedded prelude, code
// mode's glue and the built-in modules. Bytecode is only valid for the engine build that wrote
// it, so it is always made in the same build tree, by a tool linked against the same engine.
//
// The code is compiled under the name the runtime gives it (a module's name such as
// "quorvalent" or "effect/Schema", a script's file name), so its stack traces, `import.meta`
// and relative imports are what compiling the source in the runtime gives. Debug information
// stays: stack traces keep the lines and columns of the source.
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quorvalent::runtime::bytecode {

enum class CodeKind { module, script };

// The bytecode of `source`, or the engine's description of why it does not compile (the
// exception with its stack, which names the line).
Result<std::vector<std::uint8_t>> compile(CodeKind kind, std::string_view name, std::string_view source);

}  // namespace quorvalent::runtime::bytecode
