/*
 * Drains pending jobs within a Turn and ends a Turn by stopping its busy clock.
 */
#include "runtime/engine/turn.hpp"

namespace quorvalent::runtime::engine {

void drain_jobs(Engine& engine, const JobErrorHandler& on_error) {
  JSRuntime* runtime = engine.runtime();
  while (!engine.over_limit() && JS_IsJobPending(runtime)) {
    JSContext* job_context = nullptr;
    // The failed job's exception is taken off its context even past a limit, where it is not
    // reported.
    if (JS_ExecutePendingJob(runtime, &job_context) < 0 && job_context != nullptr) {
      Value error = Value::exception(job_context);
      if (!engine.over_limit() && on_error) on_error(std::move(error));
    }
  }
}

std::optional<LimitPassed> Turn::finish() {
  engine_.busy().stop();
  return engine_.limit_passed();
}

}  // namespace quorvalent::runtime::engine
