#pragma once
// The native functions the prelude takes from the global object before plugin code runs:
// sending, marking views dirty, announcing changed registries, timers, the clock, UTF-8,
// base64, random bytes, loading a feature's module and the views' diff. They work on the runtime's shared state, which
// the context's opaque pointer names and which must outlive the context.
#include "common/result.hpp"
#include "quickjs.h"
#include "runtime/runtime_shared.hpp"

namespace quorvalent::runtime {

// Binds __send, __mark_dirty, __changed, __view_id, __timer_set, __timer_clear, __now,
// __utf8_encode, __utf8_decode, __b64_encode, __b64_decode, __random_bytes and __feature, in that
// order, and then the views' __view_tree and __view_diff (view_diff_native.hpp) and
// __view_elements (view_elements_native.hpp), as ordinary deletable properties of the global
// object. A failure is the engine's error text.
Result<void> bind_natives(JSContext* context, RuntimeShared& shared);

}  // namespace quorvalent::runtime
