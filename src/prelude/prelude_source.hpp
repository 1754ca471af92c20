#pragma once

#include <string_view>

#include "runtime/loader/prelude_code.hpp"

namespace quorvalent::prelude {

// The bundled prelude: the source of the ES module `quorvalent`, which every plugin runtime
// evaluates once, after binding its natives.
std::string_view prelude_source();

// The bundled prelude as text for a module loader: the entry and its private modules.
runtime::PreludeCode prelude_from_source();

}  // namespace quorvalent::prelude
