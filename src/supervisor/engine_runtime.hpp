#pragma once
// The production runtime behind a plugin thread: a JavaScript engine per plugin, with the
// prelude evaluated once in each.
#include "runtime/loader/prelude_code.hpp"
#include "supervisor/runtime_port.hpp"

namespace quorvalent::supervisor {

// Makes engine runtimes that all evaluate `prelude` as the module "quorvalent".
RuntimeFactory engine_runtime_factory(runtime::PreludeCode prelude);

}  // namespace quorvalent::supervisor
