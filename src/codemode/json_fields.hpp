#pragma once
// Reading the small records of code mode's frames: the whole text is checked strictly first,
// then walked with simdjson's on-demand reader. Faults read "{what} at line {} column {}".
#include <simdjson.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"

namespace quorvalent::codemode::json_fields {

// "{what} at line {} column {}": lines count from 1; the column is that of the byte at `offset`,
// counted in bytes from 1 (at the end of the text, that of the last byte).
Failure fault_at(std::string_view text, std::size_t offset, std::string_view what);

// The text must be one JSON value with only white space after it.
Result<void> check(std::string_view text);

// A checked text and the reader walking it.
class Walk {
 public:
  // `text` must have been checked and must outlive the walk; it is copied when it lacks the
  // reader's padding.
  Walk(std::string_view text, std::size_t capacity);

  std::string_view text() const { return text_; }
  simdjson::ondemand::document& document() { return document_; }

  // Where a value starts, for fault positions.
  std::size_t offset_of(simdjson::ondemand::value& value);
  Failure invalid_type(simdjson::ondemand::value& value, std::string_view expected);
  Failure missing_field(std::size_t object_offset, std::string_view name);
  Failure duplicate_field(std::size_t key_offset, std::string_view name);

  Result<std::string> string(simdjson::ondemand::value value);
  Result<std::uint64_t> unsigned_integer(simdjson::ondemand::value value);
  Result<bool> boolean(simdjson::ondemand::value value);
  // The value's text exactly as written, without white space around it.
  Result<std::string_view> raw_text(simdjson::ondemand::value value);

 private:
  std::string_view text_;
  simdjson::padded_string copy_;
  simdjson::ondemand::parser parser_;
  simdjson::ondemand::document document_;
};

}  // namespace quorvalent::codemode::json_fields
