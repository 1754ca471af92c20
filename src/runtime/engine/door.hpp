#pragma once
// The one way into JavaScript. Whatever runs scripts (a plugin's turn, the prelude's first
// evaluation, a plugin's module, code mode's glue) passes through `enter`: the busy clock runs
// while the body and the jobs it leaves behind run, what the body threw is described, the jobs
// are drained, and both meters are judged. No caller can forget a step or take them out of order.
#include <functional>
#include <optional>
#include <string>

#include "runtime/engine/engine.hpp"
#include "runtime/engine/thrown_description.hpp"
#include "runtime/engine/value.hpp"

namespace quorvalent::runtime::engine {

// Setting up (the prelude, code mode's glue) goes in untimed: the busy clock measures turns only.
enum class Timing { timed, untimed };

// Hears a job that threw, with what it threw described in the report style.
using JobErrorHandler = std::function<void(std::string description)>;

struct DoorRules {
  ThrownStyle thrown_style = ThrownStyle::debug;
  // None: a job that throws is dropped.
  JobErrorHandler on_job_error;
  Timing timing = Timing::timed;
};

// What one passage through the door came to.
struct Passage {
  // The body's value; undefined when it threw.
  Value result;
  bool threw = false;
  // What the body threw, described. None past a limit: the throw is then the interruption
  // itself, and the limit is what gets told.
  std::optional<std::string> thrown;
  // Which meter said stop, the busy meter first.
  std::optional<LimitPassed> limit;
  // Past a limit: the JavaScript stack where the engine stopped, as the thrown error's `stack`
  // gives it, when it has one.
  std::optional<std::string> stop_stack;
};

// Runs `body`, which gives an exception value (the engine's exception pending) when it throws,
// then the pending jobs one at a time until none is left. Draining stops early once a meter says
// stop. A job that throws goes to on_job_error only while both meters are within their limits,
// and draining goes on.
Passage enter(Engine& engine, const DoorRules& rules, const std::function<Value()>& body);

}  // namespace quorvalent::runtime::engine
