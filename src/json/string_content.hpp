#pragma once
// The content of a JSON string, decoded to UTF-8.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvalent::json {

// Decodes `content`, the characters between the quotes of a valid JSON string, appending to
// `out`. An escaped surrogate that is not half of a pair has no UTF-8 form: decoding stops and
// gives the offset of its backslash in `content`.
std::optional<std::size_t> decode_string(std::string_view content, std::string& out);

// The offset just past the closing quote of the valid string that opens at `text[0]`.
std::size_t string_end(std::string_view text);

}  // namespace quorvalent::json
