/*
 * Returns one function-local SteadyClock, built on the first call and shared afterward.
 */
#include "runtime/engine/clock.hpp"

namespace quorvalent::runtime::engine {

const Clock& steady_clock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace quorvalent::runtime::engine
