#pragma once
// Checking that a text is JSON without building anything from it.
#include <string_view>

namespace quorvalent::runtime {

// True when the text is exactly one complete JSON value, with nothing before or after it but
// spaces, tabs, line feeds and carriage returns. Strict JSON: no NaN or Infinity, no leading
// zeros, no control characters inside strings, only the defined escapes, well-formed UTF-8.
// The scan keeps one bit per open container, so nesting depth costs no call stack; nesting
// beyond a few thousand levels spills that bit stack to the heap.
bool is_one_json_value(std::string_view text);

}  // namespace quorvalent::runtime
