#pragma once
// Reads the bytecode that bytecode::compile made, in a runtime of the same engine build.
#include <cstdint>
#include <span>

#include "quickjs.h"

namespace quorvalent::runtime::bytecode {

// A module (its imports are resolved and loaded through the runtime's module loader while it is
// read) or a script's top-level function, as JS_Eval with JS_EVAL_FLAG_COMPILE_ONLY gives them;
// JS_EXCEPTION, with the engine's exception pending, when it cannot be read (out of memory, an
// import that cannot be loaded).
JSValue read(JSContext* context, std::span<const std::uint8_t> bytecode);

}  // namespace quorvalent::runtime::bytecode
