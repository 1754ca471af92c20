#include "runtime/engine/door.hpp"

namespace quorvalent::runtime::engine {
namespace {

// Keeps the busy clock running for the passage, when timed, and stops it on every path.
class BusyClockRun {
 public:
  BusyClockRun(BusyMeter& busy, Timing timing) : busy_(timing == Timing::timed ? &busy : nullptr) {
    if (busy_ != nullptr) busy_->start();
  }
  BusyClockRun(const BusyClockRun&) = delete;
  BusyClockRun& operator=(const BusyClockRun&) = delete;
  ~BusyClockRun() {
    if (busy_ != nullptr) busy_->stop();
  }

 private:
  BusyMeter* busy_;
};

// The `stack` of what the engine threw when it stopped at a limit. The meters, one of them
// already past its limit, are set aside for the read: the engine makes the text on demand.
std::optional<std::string> stop_stack(Engine& engine, const Value& thrown) {
  if (!thrown.is_object()) return std::nullopt;
  Engine::MetersSetAside aside(engine);
  Value stack = thrown.property("stack");
  if (stack.is_exception()) {
    JS_FreeValue(engine.context(), JS_GetException(engine.context()));
    return std::nullopt;
  }
  if (!stack.is_string()) return std::nullopt;
  auto text = stack.to_text();
  if (!text || text->empty()) return std::nullopt;
  return text;
}

void drain_jobs(Engine& engine, const JobErrorHandler& on_error, Passage& passage) {
  JSRuntime* runtime = engine.runtime();
  while (!engine.over_limit() && JS_IsJobPending(runtime)) {
    JSContext* job_context = nullptr;
    if (JS_ExecutePendingJob(runtime, &job_context) < 0 && job_context != nullptr) {
      Value error = Value::exception(job_context);
      if (!engine.over_limit()) {
        if (on_error) on_error(describe_thrown(error, ThrownStyle::report));
      } else if (!passage.stop_stack) {
        passage.stop_stack = stop_stack(engine, error);
      }
    }
  }
}

}  // namespace

Passage enter(Engine& engine, const DoorRules& rules, const std::function<Value()>& body) {
  Passage passage;
  {
    BusyClockRun clock(engine.busy(), rules.timing);
    passage.result = body();
    if (passage.result.is_exception()) {
      // Taken before the jobs run, which would otherwise find it pending.
      Value thrown = Value::exception(engine.context());
      passage.result = Value();
      passage.threw = true;
      if (!engine.over_limit())
        passage.thrown = describe_thrown(thrown, rules.thrown_style);
      else
        passage.stop_stack = stop_stack(engine, thrown);
    }
    drain_jobs(engine, rules.on_job_error, passage);
  }
  passage.limit = engine.limit_passed();
  return passage;
}

}  // namespace quorvalent::runtime::engine
