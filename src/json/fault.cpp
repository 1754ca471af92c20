/*
 * Places a fault's byte offset as a line and column, and words the field, variant and length
 * faults that record decoders report.
 */
#include "json/fault.hpp"

#include <algorithm>

namespace quorvalent::json {

Position position_of(std::string_view text, std::size_t offset) {
  // An offset past the text is treated as its end.
  offset = std::min(offset, text.size());
  std::string_view before = text.substr(0, offset);
  Position at;
  at.line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  std::size_t line_start = before.rfind('\n');
  line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
  at.column = offset - line_start + (offset < text.size() ? 1 : 0);
  return at;
}

std::string describe(std::string_view text, const Fault& fault) {
  Position at = position_of(text, fault.offset);
  return fault.what + " at line " + std::to_string(at.line) + " column " + std::to_string(at.column);
}

std::string missing_field(std::string_view name) { return "missing field `" + std::string(name) + "`"; }

std::string duplicate_field(std::string_view name) { return "duplicate field `" + std::string(name) + "`"; }

std::string unknown_variant(std::string_view value, std::string_view expected) {
  return "unknown variant `" + std::string(value) + "`, expected " + std::string(expected);
}

std::string expected_one_of(std::initializer_list<std::string_view> names) {
  // One name stands alone; several read "one of `a`, `b`".
  std::string out = names.size() == 1 ? "" : "one of ";
  bool first = true;
  for (std::string_view name : names) {
    if (!first) out += ", ";
    first = false;
    out += '`';
    out += name;
    out += '`';
  }
  return out;
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

}  // namespace quorvalent::json
