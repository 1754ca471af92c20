#pragma once
// One entry into JavaScript: the busy clock runs from construction until finish (or the end of
// the scope), and the jobs a call leaves behind are drained inside it. Every call into scripts
// goes through a Turn, so none can forget to time itself or to look at the limits.
#include <functional>
#include <optional>

#include "runtime/engine/engine.hpp"
#include "runtime/engine/value.hpp"

namespace quorvalent::runtime::engine {

using JobErrorHandler = std::function<void(Value)>;

// Runs pending jobs one at a time until none is left. Before each job it stops early when a
// meter says stop. A job that throws is handed to on_error (only while both meters are within
// their limits; past a limit the error is the interruption itself) and draining goes on.
void drain_jobs(Engine& engine, const JobErrorHandler& on_error);

class Turn {
 public:
  explicit Turn(Engine& engine) : engine_(engine) { engine_.busy().start(); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;
  ~Turn() { engine_.busy().stop(); }

  void drain_jobs(const JobErrorHandler& on_error) { engine::drain_jobs(engine_, on_error); }

  // Stops the busy clock and says which limit the turn passed, if any.
  std::optional<LimitPassed> finish();

 private:
  Engine& engine_;
};

}  // namespace quorvalent::runtime::engine
