#pragma once
// UTF-8 decoding with the replacement rules of the web's TextDecoder, and UTF-16 to UTF-8.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/result.hpp"

namespace quorvalent::runtime {

// One step through UTF-8 text: a well-formed sequence, or the maximal subpart of an ill-formed
// one (the longest prefix of a well-formed sequence, or one byte when there is none). Each
// invalid step is what a replacing decoder turns into one U+FFFD.
struct Utf8Step {
  std::size_t length;  // at least 1
  bool valid;
};

// `p` must be before `end`.
Utf8Step next_utf8_step(const std::uint8_t* p, const std::uint8_t* end);

enum class Utf8Errors { fatal, replace };

// The text the bytes encode, as UTF-8. With Utf8Errors::fatal an ill-formed sequence fails with
// "The encoded data was not valid UTF-8"; with Utf8Errors::replace each maximal subpart becomes
// U+FFFD. A leading byte order mark is kept.
Result<std::string> utf8_decode(std::span<const std::uint8_t> bytes, Utf8Errors errors);

// UTF-16 code units as UTF-8. A surrogate that is not part of a pair becomes U+FFFD, as the
// web's TextEncoder does, so the output is always well-formed UTF-8.
std::string utf16_to_utf8(std::span<const char16_t> units);

}  // namespace quorvalent::runtime
