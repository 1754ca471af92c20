#pragma once
// What a plugin runtime shares with its natives and the engine's callbacks. It lives in the
// PluginRuntime, which outlives the engine, so the natives reach it through the context's
// opaque pointer. Everything here is used on the runtime's thread only; the runtime takes what
// it needs out (due timers, dirty views, changed kinds) before it runs JavaScript again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "channel/outgoing_sink.hpp"
#include "channel/output_room.hpp"
#include "json/reader.hpp"
#include "runtime/engine/busy_meter.hpp"
#include "runtime/engine/clock.hpp"
#include "runtime/engine/memory_meter.hpp"
#include "runtime/natives/chacha20.hpp"
#include "runtime/owned_view_ids.hpp"
#include "runtime/registry_kinds.hpp"
#include "runtime/timer_table.hpp"

namespace quorvalent::runtime {

using channel::OutgoingSink;

struct RuntimeShared {
  RuntimeShared(const engine::Clock& clock, OutgoingSink sink)
      : clock(clock), start(clock.now()), sink(std::move(sink)) {}

  // Hands one text to the sink. When the plugin's queued output is then over its bound, waits
  // for room first; the wait does not count as running JavaScript.
  void send(std::string text);

  // A reader for the runtime's own checks of what leaves it, made at the first use.
  json::Reader& reader();

  const engine::Clock& clock;
  engine::TimePoint start;  // the zero of __now
  std::set<std::uint64_t> dirty_views;
  OwnedViewIds view_ids;
  ChangedKinds changed;
  TimerTable timers;
  std::optional<ChaCha20Generator> random;
  OutgoingSink sink;
  // The bound on the plugin's queued output, if the host side keeps one.
  std::shared_ptr<channel::OutputRoom> room;
  // The engine's meter, once the engine is made. Once it is exceeded the plugin is stopping for
  // memory, and nothing it still says reaches the host: what it sends then was made while its
  // allocations failed (the engine may even have thrown null for its out-of-memory error).
  const engine::MemoryMeter* memory = nullptr;
  engine::BusyMeter* busy = nullptr;
  // The longest message whose frame, with the plugin's name around it, fits the frame limit.
  std::size_t largest_message = SIZE_MAX;

 private:
  std::unique_ptr<json::Reader> reader_;
};

}  // namespace quorvalent::runtime
