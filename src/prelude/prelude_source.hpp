#pragma once

#include <string_view>

namespace quorvalent::prelude {

// The bundled prelude: the source of the ES module `quorvalent`, which every plugin runtime
// evaluates once, after binding its natives.
std::string_view prelude_source();

}  // namespace quorvalent::prelude
