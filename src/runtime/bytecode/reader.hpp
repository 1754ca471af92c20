#pragma once
// Reads the bytecode that bytecode::compile made, in a runtime of the same engine build.
#include <cstdint>
#include <span>

#include "quickjs.h"
#include "runtime/engine/memory_meter.hpp"
#include "runtime/engine/value.hpp"

namespace quorvalent::runtime::bytecode {

// A module (its imports are resolved and loaded through the runtime's module loader while it is
// read) or a script's top-level function, as JS_Eval with JS_EVAL_FLAG_COMPILE_ONLY gives them;
// an exception value, with the engine's exception pending, when it cannot be read.
//
// `meter` counts the runtime's allocations, when it has one. The engine's reader does not
// survive an allocation refused halfway through a module (it sets a module's entry counts before
// it allocates the entries, and its cleanup and its collector then walk arrays that are not
// there), so the meter's limit is set aside while it reads. What reading took is counted all the
// same: when the count then stands over the limit, the meter is exceeded and the read fails with
// the engine's out-of-memory error, as compiling the source would have. A module read so stays
// with the engine, unused, until the runtime ends.
engine::Value read(JSContext* context, std::span<const std::uint8_t> bytecode, engine::MemoryMeter* meter);

}  // namespace quorvalent::runtime::bytecode
