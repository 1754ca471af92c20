#pragma once
// UTF-8 decoding with the replacement rules of the web's TextDecoder, and UTF-16 to UTF-8.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "common/result.hpp"
#include "common/utf8_step.hpp"

namespace quorvalent::runtime {

enum class Utf8Errors { fatal, replace };

// The text the bytes encode, as UTF-8. With Utf8Errors::fatal an ill-formed sequence fails with
// "The encoded data was not valid UTF-8"; with Utf8Errors::replace each maximal subpart becomes
// U+FFFD. A leading byte order mark is kept.
Result<std::string> utf8_decode(std::span<const std::uint8_t> bytes, Utf8Errors errors);

// UTF-16 code units as UTF-8. A surrogate that is not part of a pair becomes U+FFFD, as the
// web's TextEncoder does, so the output is always well-formed UTF-8.
std::string utf16_to_utf8(std::span<const char16_t> units);

}  // namespace quorvalent::runtime
