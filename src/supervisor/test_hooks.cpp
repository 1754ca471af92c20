/*
 * Wraps a runtime factory so that a test can make one named plugin throw when it is created, on
 * each load, or on each message. The fault is read from the environment as "plugin:when:kind" and
 * is split at the last two colons, so a plugin name may itself contain colons. Other plugins get
 * the inner factory's runtimes unwrapped, and the wrapper passes through to the inner runtime each
 * call it overrides.
 */
#include "supervisor/test_hooks.hpp"

#include <cstdlib>
#include <new>
#include <stdexcept>
#include <utility>

namespace quorvalent::supervisor {
namespace {

[[noreturn]] void provoke(const std::string& kind) {
  if (kind == "bad-alloc") throw std::bad_alloc();
  // An int is not a std::exception, so the plugin thread cannot read a message from it and reports
  // its generic crash text.
  if (kind == "opaque") throw 0;
  throw std::runtime_error("a fault provoked by a test");
}

class FaultingRuntime final : public PluginRuntimePort {
 public:
  FaultingRuntime(std::unique_ptr<PluginRuntimePort> inner, TestFault fault)
      : inner_(std::move(inner)), fault_(std::move(fault)) {}

  Result<void> load(const channel::LoadSpec& spec) override {
    // No state is kept, so this throws on every load, reloads included.
    if (fault_.when == "load") provoke(fault_.kind);
    return inner_->load(spec);
  }
  void unload(bool reloading) override { inner_->unload(reloading); }
  void message(std::string_view json_text) override {
    if (fault_.when == "message") provoke(fault_.kind);
    inner_->message(json_text);
  }
  void app_state(std::string_view json_text) override { inner_->app_state(json_text); }
  void tick() override { inner_->tick(); }
  std::optional<std::chrono::steady_clock::time_point> next_deadline() const override {
    return inner_->next_deadline();
  }
  std::optional<StopReport> failure() const override { return inner_->failure(); }
  void end_on(std::shared_ptr<const runtime::engine::EndRequest> request) override {
    inner_->end_on(std::move(request));
  }

 private:
  std::unique_ptr<PluginRuntimePort> inner_;
  TestFault fault_;
};

}  // namespace

std::optional<TestFault> parse_test_fault(const std::string& description) {
  auto last = description.rfind(':');
  // `last == 0` is refused before `last - 1` is taken. For "a:b:load:exception", `last` finds the
  // final colon and `middle` the one before "load", so the plugin is "a:b".
  if (last == std::string::npos || last == 0) return std::nullopt;
  auto middle = description.rfind(':', last - 1);
  if (middle == std::string::npos) return std::nullopt;
  TestFault fault{description.substr(0, middle), description.substr(middle + 1, last - middle - 1),
                  description.substr(last + 1)};
  if (fault.when != "create" && fault.when != "load" && fault.when != "message") return std::nullopt;
  if (fault.kind != "exception" && fault.kind != "bad-alloc" && fault.kind != "opaque") return std::nullopt;
  return fault;
}

RuntimeFactory with_test_fault(RuntimeFactory inner, TestFault fault) {
  return [inner = std::move(inner), fault = std::move(fault)](
             const std::string& name, OutgoingSink sink) -> Result<std::unique_ptr<PluginRuntimePort>> {
    if (name != fault.plugin) return inner(name, std::move(sink));
    // The throw leaves the factory itself, so the inner factory is never called.
    if (fault.when == "create") provoke(fault.kind);
    auto made = inner(name, std::move(sink));
    // A creation failure from the inner factory is returned as it is, without a wrapper.
    if (!made) return made;
    return std::unique_ptr<PluginRuntimePort>(std::make_unique<FaultingRuntime>(std::move(made).value(), fault));
  };
}

std::optional<std::string> test_prelude_from_environment() {
  const char* source = std::getenv("QPH_TEST_PRELUDE");
  if (!source) return std::nullopt;
  return std::string(source);
}

RuntimeFactory with_test_fault_from_environment(RuntimeFactory inner) {
  const char* description = std::getenv("QPH_TEST_FAULT");
  if (!description) return inner;
  auto fault = parse_test_fault(description);
  // A malformed description is ignored without notice, and the inner factory is returned
  // unchanged.
  if (!fault) return inner;
  return with_test_fault(std::move(inner), std::move(*fault));
}

}  // namespace quorvalent::supervisor
