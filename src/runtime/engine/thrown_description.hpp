#pragma once
// How a thrown or rejected value is written into a report. Each kind of report has its style:
//   report  (a plugin's jobs, unhandled rejections, a rejected module evaluation): an error object
//           (of any of the engine's error classes) is "Error:", then " {message}" when it has one,
//           then a line feed and its stack when it has one; a string is itself; any other value
//           is its JSON text when JSON.stringify gives one, otherwise the debug rendering;
//   debug   (a plugin's turns, the prelude, activate, settingsView): an error object as under
//           report, anything else the debug rendering, which is the JSON text when there is one
//           (so a string shows in quotes) and else what String() makes;
//   text    (code mode): what String() makes, so an error is "{name}: {message}";
//   text_and_stack  (the build's compiler): as text, then a line feed and the stack when the
//           value has a non-empty one, which says where a syntax error is.
// Describing may run script code (getters, toString); whatever that throws is left out of the
// text and never left pending.
#include <string>

#include "runtime/engine/value.hpp"

namespace quorvalent::runtime::engine {

enum class ThrownStyle { report, debug, text, text_and_stack };

std::string describe_thrown(const Value& thrown, ThrownStyle style);

}  // namespace quorvalent::runtime::engine
