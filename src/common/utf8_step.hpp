#pragma once
// One step through UTF-8 text, by Unicode's table of well-formed byte sequences: no overlong
// forms, no surrogates, nothing above U+10FFFF. The JSON scanner checks strings with it and the
// UTF-8 decoder replaces what it refuses.
#include <cstddef>
#include <cstdint>

namespace quorvalent {

// A well-formed sequence, or the maximal subpart of an ill-formed one (the longest prefix of a
// well-formed sequence, or one byte when there is none). Each invalid step is what a replacing
// decoder turns into one U+FFFD.
struct Utf8Step {
  std::size_t length;  // at least 1
  bool valid;
};

// `p` must be before `end`.
Utf8Step next_utf8_step(const std::uint8_t* p, const std::uint8_t* end);

}  // namespace quorvalent
