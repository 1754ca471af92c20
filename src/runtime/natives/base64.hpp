#pragma once
// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and "=" padding.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quorvalent::runtime {

// Padded to a multiple of four characters, no line breaks.
std::string base64_encode(std::span<const std::uint8_t> bytes);

// Padding is optional but must be well formed when present; the unused low bits of the last
// symbol must be zero; nothing (not even whitespace) outside the alphabet is skipped. A failure
// carries the reason alone, one of:
//   "Invalid symbol {byte}, offset {offset}."       a character outside the alphabet, or an "="
//                                                   that cannot be padding
//   "Invalid last symbol {byte}, offset {offset}."  the last symbol has non-zero unused bits
//   "Invalid padding"                               a run of "=" that does not end the last group
//   "Invalid input length: {length}"                one symbol left over in the last group
// Characters are reported at their first occurrence from the left.
Result<std::vector<std::uint8_t>> base64_decode(std::string_view text);

// The number of bytes `text` decodes to if it is well formed; none when its length and padding
// alone show that it is not.
std::optional<std::size_t> base64_decoded_size(std::string_view text);

// Decodes well-formed `text` into `out`, which holds exactly base64_decoded_size(text) bytes, in
// one pass. False (with `out` partly written) when the text is not well formed: base64_decode
// then says why.
bool base64_decode_into(std::string_view text, std::span<std::uint8_t> out);

}  // namespace quorvalent::runtime
