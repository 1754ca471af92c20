#pragma once
// Lines on standard error. What the process says about a failure of its own carries the
// program's name, "quorvalent-plugin-host: {text}"; usage errors, the self-test's verdict and the
// note about a message that is not JSON are plain lines. Every line ends with a line break and
// goes out in one write, so lines from several threads never interleave.
#include <string_view>

namespace quorvalent {

inline constexpr std::string_view kErrorPrefix = "quorvalent-plugin-host: ";

// "quorvalent-plugin-host: {text}" and a line break.
void print_error(std::string_view text);
// `text` and a line break, with no prefix.
void print_plain_line(std::string_view text);

}  // namespace quorvalent
