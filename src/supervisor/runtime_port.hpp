#pragma once
// What a plugin thread needs of a plugin's runtime. The production runtime is adapted to it;
// tests put a scripted runtime in its place, so the group runs without an engine.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "channel/outgoing_sink.hpp"
#include "channel/output_room.hpp"
#include "channel/records.hpp"
#include "common/result.hpp"

namespace quorvalent::runtime::engine {
class EndRequest;
}

namespace quorvalent::supervisor {

using channel::OutgoingSink;
using channel::StopReport;

class PluginRuntimePort {
 public:
  virtual ~PluginRuntimePort() = default;
  // Sets the plugin up from `spec` and activates it. A later load reloads in the same runtime.
  virtual Result<void> load(const channel::LoadSpec& spec) = 0;
  virtual void unload(bool reloading) = 0;
  virtual void message(std::string_view json_text) = 0;
  virtual void app_state(std::string_view json_text) = 0;
  // Runs what is due: timers, deferred renders, the end of a reload window.
  virtual void tick() = 0;
  // The earliest instant at which the runtime has work due, if any.
  virtual std::optional<std::chrono::steady_clock::time_point> next_deadline() const = 0;
  // Set once the runtime stopped itself on a limit.
  virtual std::optional<StopReport> failure() const = 0;
  // The request by which the main thread ends the plugin while it may be inside a long turn.
  // A runtime that cannot be inside one (a scripted one) needs none.
  virtual void end_on(std::shared_ptr<const runtime::engine::EndRequest>) {}
  // The bound on the plugin's queued output, which a runtime that sends much waits on.
  virtual void hold_output_with(std::shared_ptr<channel::OutputRoom>) {}
};

// Creates the runtime of the plugin `name`, or gives the failure text.
using RuntimeFactory =
    std::function<Result<std::unique_ptr<PluginRuntimePort>>(const std::string& name, OutgoingSink sink)>;

}  // namespace quorvalent::supervisor
