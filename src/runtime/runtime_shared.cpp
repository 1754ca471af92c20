/*
 * Delivers outgoing text with back-pressure, and builds the JSON reader on first use.
 */
#include "runtime/runtime_shared.hpp"

#include <utility>

namespace quorvalent::runtime {

void RuntimeShared::send(std::string text) {
  sink(std::move(text));
  // The text always reaches the sink first; the thread blocks only if the room then reports full.
  if (!room || !room->full()) return;
  const engine::TimePoint waiting_since = clock.now();
  room->wait();
  if (busy != nullptr) busy->waited(clock.now() - waiting_since);
}

json::Reader& RuntimeShared::reader() {
  if (!reader_) reader_ = std::make_unique<json::Reader>();
  return *reader_;
}

}  // namespace quorvalent::runtime
