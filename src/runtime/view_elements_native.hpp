#pragma once
// The natives of the views' element factory. `__view_elements(helpers)` gives [h, layoutDiv,
// made]:
// the factory `h` and the conversion of the old `column` and `row` containers, made in C++ with
// the very reads, writes and results of the prelude's script versions (views/elements.js),
// which they call for what is rare (a type that is no string, props holding "__proto__").
// `made(shape, type, extra, name, length, script)` makes a native `ui` constructor of one of
// the shapes in view_elements_native.cpp, `script` its script version for props that are no
// ordinary object.
// `helpers` is [hScript, hAssigned, layoutDivScript, Object.keys, Array.isArray, String,
// joined, plus, HOVER, SHOW_ON_HOVER, HIDE_ON_HOVER, BORDER].
#include "common/result.hpp"
#include "quickjs.h"

namespace quorvalent::runtime {

// Binds __view_elements as an ordinary deletable property of the global object.
Result<void> bind_view_element_natives(JSContext* context);

}  // namespace quorvalent::runtime
