#pragma once
// How the runtime writes a thrown or rejected value into its reports. An error object (of any
// of the engine's error classes) is "Error:", then " {message}" when it has one, then a line feed
// and its stack when it has one. Other values depend on the report:
//   plain  (jobs, unhandled rejections, a rejected module evaluation): a string as itself,
//          otherwise its JSON text when JSON.stringify gives one, otherwise the debug rendering;
//   debug  (turns, the prelude, activate, settingsView): the debug rendering, which is the JSON
//          text when there is one (so a string shows in quotes) and else what String() makes.
#include <string>

#include "quickjs.h"

namespace quorvalent::runtime {

enum class ThrownStyle { plain, debug };

std::string describe_thrown(JSContext* context, JSValueConst value, ThrownStyle style);

}  // namespace quorvalent::runtime
