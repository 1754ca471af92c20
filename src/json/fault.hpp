#pragma once
// A fault found in a JSON text, and how it is told to a person: "{what} at line {} column {}".
#include <cstddef>
#include <string>
#include <string_view>

namespace quorvalent::json {

struct Fault {
  std::string what;
  std::size_t offset = 0;  // byte offset in the text; the text's size when the input ended early
};

// Lines count from 1 and end at a line feed. The column is that of the byte at `offset`,
// counting bytes from 1; at the end of the input it is the column of the last byte read,
// 0 when the last line is empty.
struct Position {
  std::size_t line = 1;
  std::size_t column = 0;
  bool operator==(const Position&) const = default;
};
Position position_of(std::string_view text, std::size_t offset);

// "{what} at line {} column {}"
std::string describe(std::string_view text, const Fault& fault);

// Field faults, in the words every record decoder uses.
std::string missing_field(std::string_view name);
std::string duplicate_field(std::string_view name);
// `expected` lists the variants: "one of `a`, `b`" (or "`a`" alone).
std::string unknown_variant(std::string_view value, std::string_view expected);
std::string expected_one_of(std::initializer_list<std::string_view> names);
std::string invalid_length(std::size_t length, std::string_view expected);

}  // namespace quorvalent::json
