#pragma once
// An exact JSON checker that names the first fault of a text and where it is. It is the slow,
// careful path: the fast reader only says whether a text is valid, and this scanner is asked
// what is wrong once the fast reader refused.
#include <cstddef>
#include <optional>
#include <string_view>

#include "json/fault.hpp"

namespace quorvalent::json {

// A value may sit inside at most this many containers minus one; deeper input is refused.
inline constexpr std::size_t kMaxDepth = 1024;

// The text must be one JSON value (RFC 8259, in valid UTF-8) with nothing after it but space,
// tab, line feed and carriage return. Numbers of any size are valid, and so are escaped lone
// surrogates: they are faults of a reader that decodes them, not of the text.
std::optional<Fault> find_fault(std::string_view text);

}  // namespace quorvalent::json
