/*
 * Adapts a `runtime::PluginRuntime` to the supervisor's `PluginRuntimePort` and supplies a factory
 * that creates one runtime per plugin. Each port call is passed straight to the owned runtime. The
 * factory holds the prelude in shared storage, so every runtime it creates reads the same copy.
 */
#include "supervisor/engine_runtime.hpp"

#include <memory>
#include <utility>

#include "runtime/plugin_runtime.hpp"

namespace quorvalent::supervisor {
namespace {

// Owns its runtime, which is destroyed together with the adapter.
class EngineRuntime final : public PluginRuntimePort {
 public:
  explicit EngineRuntime(std::unique_ptr<runtime::PluginRuntime> runtime) : runtime_(std::move(runtime)) {}

  Result<void> load(const channel::LoadSpec& spec) override { return runtime_->load(spec); }
  void unload(bool reloading) override { runtime_->unload(reloading); }
  void message(std::string_view json_text) override { runtime_->message(json_text); }
  void app_state(std::string_view json_text) override { runtime_->app_state(json_text); }
  void tick() override { runtime_->tick(); }
  std::optional<std::chrono::steady_clock::time_point> next_deadline() const override {
    return runtime_->next_deadline();
  }
  void end_on(std::shared_ptr<const runtime::engine::EndRequest> request) override {
    runtime_->end_on(std::move(request));
  }
  void hold_output_with(std::shared_ptr<channel::OutputRoom> room) override {
    runtime_->hold_output_with(std::move(room));
  }
  std::optional<StopReport> failure() const override { return runtime_->failure(); }

 private:
  std::unique_ptr<runtime::PluginRuntime> runtime_;
};

}  // namespace

RuntimeFactory engine_runtime_factory(runtime::PreludeCode prelude) {
  // Each copy of the returned function holds a pointer to this prelude, so it lives as long as any
  // copy of the factory does.
  auto shared = std::make_shared<const runtime::PreludeCode>(std::move(prelude));
  return [shared](const std::string& name, OutgoingSink sink) -> Result<std::unique_ptr<PluginRuntimePort>> {
    auto made = runtime::PluginRuntime::create(name, std::move(sink), *shared);
    // A creation error is handed back unchanged as the factory's failure.
    if (!made) return Failure{made.error()};
    // Wrapped as the port type so callers see only `PluginRuntimePort`.
    return std::unique_ptr<PluginRuntimePort>(std::make_unique<EngineRuntime>(std::move(made).value()));
  };
}

}  // namespace quorvalent::supervisor
