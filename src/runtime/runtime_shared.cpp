#include "runtime/runtime_shared.hpp"

#include <utility>

namespace quorvalent::runtime {

void RuntimeShared::send(std::string text) {
  sink(std::move(text));
  if (!room || !room->full()) return;
  const engine::TimePoint waiting_since = clock.now();
  room->wait();
  if (busy != nullptr) busy->waited(clock.now() - waiting_since);
}

}  // namespace quorvalent::runtime
