#include "common/utf8_step.hpp"

namespace quorvalent {

Utf8Step next_utf8_step(const std::uint8_t* p, const std::uint8_t* end) {
  const std::uint8_t lead = p[0];
  if (lead < 0x80) return {1, true};
  // The lead byte fixes how many continuation bytes follow and narrows the range of the first
  // one, which rules out overlong forms, surrogates and code points above U+10FFFF.
  std::size_t needed;
  std::uint8_t lower = 0x80, upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    if (lead == 0xE0) lower = 0xA0;
    if (lead == 0xED) upper = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    if (lead == 0xF0) lower = 0x90;
    if (lead == 0xF4) upper = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t length = 1;
  for (; length <= needed; ++length) {
    if (p + length >= end) return {length, false};
    const std::uint8_t byte = p[length];
    if (byte < lower || byte > upper) return {length, false};
    lower = 0x80;
    upper = 0xBF;
  }
  return {length, true};
}

}  // namespace quorvalent
