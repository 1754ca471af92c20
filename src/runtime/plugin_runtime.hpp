#pragma once
// One plugin's JavaScript world: an engine with its limits, the prelude evaluated once, and the
// plugin's modules loaded into it at every load. Every call into the prelude's glue is one turn
// (busy clock, call, jobs drained, limits checked); after most turns the runtime flushes the
// registry notifications and the views the prelude marked dirty. Everything here runs on the
// plugin's thread; the only thing that leaves it is what goes to the outgoing-message sink.
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "channel/records.hpp"
#include "common/result.hpp"
#include "runtime/engine/clock.hpp"
#include "runtime/engine/door.hpp"
#include "runtime/engine/engine.hpp"
#include "runtime/engine/value.hpp"
#include "runtime/glue.hpp"
#include "runtime/loader/module_loader.hpp"
#include "runtime/runtime_shared.hpp"

namespace quorvalent::runtime {

using channel::StopReport;

class PluginRuntime {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;

  // Renders deferred by an agent event wait at most this long.
  static constexpr auto agent_event_delay = std::chrono::milliseconds(30);
  // After a reload, the new code renders without sending until its first host call is answered,
  // or until this much time has passed.
  static constexpr auto reload_window = std::chrono::seconds(1);
  static constexpr int render_passes = 4;

  // Starts the engine, binds the natives, evaluates the prelude (the module "quorvalent") and
  // takes its glue. `clock` must outlive the runtime.
  static Result<std::unique_ptr<PluginRuntime>> create(std::string name, OutgoingSink sink, PreludeCode prelude,
                                                       const engine::Clock& clock = engine::steady_clock());
  // The same with a prelude's source text.
  static Result<std::unique_ptr<PluginRuntime>> create(std::string name, OutgoingSink sink,
                                                       std::string_view prelude_source,
                                                       const engine::Clock& clock = engine::steady_clock()) {
    return create(std::move(name), std::move(sink), PreludeCode{std::string(prelude_source), {}}, clock);
  }

  // Only `create` can make one; the key lets it use std::make_unique.
  class Key {
    friend class PluginRuntime;
    explicit Key() = default;
  };

  PluginRuntime(Key, std::string name, OutgoingSink sink, PreludeCode prelude, const engine::Clock& clock);

  PluginRuntime(const PluginRuntime&) = delete;
  PluginRuntime& operator=(const PluginRuntime&) = delete;
  ~PluginRuntime();

  // Loads (or, when a plugin runs, reloads) the plugin; the error is the loaded frame's.
  Result<void> load(const channel::LoadSpec& spec);
  void unload(bool reloading);
  // One JSON-RPC text from the host.
  void message(std::string_view json_text);
  // The application state, as JSON text of any type.
  void app_state(std::string_view json_text);
  // Fires due timers and flushes when something is due.
  void tick();
  // The earliest of the first timer, the deferred flush and the end of the reload window; none
  // after a failure.
  std::optional<TimePoint> next_deadline() const;
  // Set once a limit stopped the plugin; from then on no JavaScript runs.
  std::optional<StopReport> failure() const { return failure_; }
  // The request by which another thread ends the plugin: a turn it cuts stops as a limit would,
  // without a failure, and every later turn stops at once.
  void end_on(std::shared_ptr<const engine::EndRequest> request) { engine_->busy().end_on(std::move(request)); }
  // The bound on the plugin's queued output: past it, the plugin waits for room after a send.
  void hold_output_with(std::shared_ptr<channel::OutputRoom> room) { shared_.room = std::move(room); }

  const std::string& name() const { return name_; }
  // The engine's meters, for tests and benchmarks that look at the counts.
  const engine::Engine& engine() const { return *engine_; }

 private:
  Result<void> start();

  // Calls a glue function as one turn, skipped (giving nothing) once the plugin has failed; what
  // it threw is logged under the function's name.
  engine::Passage turn(const GlueFunction& function, std::initializer_list<JSValueConst> arguments);
  // Runs `body` through the engine's door under the rules of a turn, and stops the plugin when
  // it passed a limit.
  engine::Passage enter(const std::function<engine::Value()>& body);
  // Declares and evaluates a plugin module, then hands its namespace to the glue function
  // `hand_to`, all in one turn. The error is the described failure, or the stop text.
  std::optional<std::string> evaluate_module(const std::string& name, const std::string& source,
                                             const GlueFunction& hand_to);
  void check_limits(std::optional<engine::LimitPassed> passed);
  void log(std::string text);
  void flush();
  void announce_changed();

  static void rejection_tracker(JSContext* context, JSValueConst promise, JSValueConst reason, bool is_handled,
                                void* opaque);

  std::string name_;
  const engine::Clock& clock_;
  // Declared before the engine, so they outlive it: the natives and the engine's callbacks
  // reach the shared state, and the engine keeps a pointer to the loader.
  RuntimeShared shared_;
  ModuleLoader loader_;
  std::unique_ptr<engine::Engine> engine_;
  // Engine values: declared after the engine, so they are released before it ends.
  Glue glue_;
  // A turn's throw is described for debugging; a job's throw is logged under the plugin's name.
  const engine::DoorRules turn_rules_;

  std::optional<StopReport> failure_;
  std::optional<TimePoint> release_deadline_;
  std::optional<TimePoint> flush_deadline_;
  std::uint64_t generation_ = 0;
  bool reloading_ = false;
  bool has_loaded_ = false;
  bool loaded_ = false;
  // While a module is evaluated, a failure of its evaluation is reported as the load's error,
  // not as an unhandled rejection; rejections seen meanwhile wait here to be told apart.
  bool collecting_rejections_ = false;
  std::vector<engine::Value> collected_rejections_;  // the reasons
  // Promises rejected with no handler during the current turn, with their reasons. Only those
  // still without a handler when the turn's jobs are drained are reported.
  std::vector<std::pair<engine::Value, engine::Value>> unhandled_rejections_;
  void report_unhandled_rejections();
};

}  // namespace quorvalent::runtime
