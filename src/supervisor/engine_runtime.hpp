#pragma once
// The production runtime behind a plugin thread: a JavaScript engine per plugin, with the
// prelude evaluated once in each.
#include <string>

#include "supervisor/runtime_port.hpp"

namespace quorvalent::supervisor {

// Makes engine runtimes that all evaluate `prelude_source` as the module "quorvalent".
RuntimeFactory engine_runtime_factory(std::string prelude_source);

}  // namespace quorvalent::supervisor
