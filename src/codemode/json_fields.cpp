/*
 * Supports reading code-mode records with simdjson's on-demand parser. check validates the whole
 * text first and reports the first fault with its line and column. A Walk then iterates the
 * checked text, copying it into a padded buffer when the caller's capacity is too small. Its typed
 * readers turn each mismatch into the same kind of positioned fault through fault_at.
 */
#include "codemode/json_fields.hpp"

#include <algorithm>
#include <optional>

#include "runtime/natives/json_scan.hpp"

namespace quorvalent::codemode::json_fields {
namespace {

using simdjson::ondemand::json_type;

// Only the four white-space characters that JSON allows between tokens are removed.
std::string_view trim_end(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  return text;
}

}  // namespace

Failure fault_at(std::string_view text, std::size_t offset, std::string_view what) {
  // Offsets past the end are clamped, so such a fault points at the end of the text.
  offset = std::min(offset, text.size());
  const std::string_view before = text.substr(0, offset);
  const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
  const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
  const std::size_t column = offset - line_start + (offset < text.size() ? 1 : 0);
  std::string text_with_place(what);
  text_with_place.append(" at line ").append(std::to_string(line)).append(" column ").append(std::to_string(column));
  return fail(std::move(text_with_place));
}

Result<void> check(std::string_view text) {
  const std::optional<std::size_t> fault = runtime::json_fault_offset(text);
  if (!fault) return {};
  // A fault offset at or past the end is reported as a text that stops early rather than as
  // invalid JSON.
  if (*fault >= text.size()) return fault_at(text, *fault, "the JSON text ends before its value is complete");
  return fault_at(text, *fault, "invalid JSON");
}

Walk::Walk(std::string_view text, std::size_t capacity) : text_(text) {
  // simdjson needs SIMDJSON_PADDING spare bytes after the text. Without them the text is copied
  // into copy_, and text_ then points into that copy, which the walk owns.
  if (capacity < text.size() + simdjson::SIMDJSON_PADDING) {
    copy_ = simdjson::padded_string(text);
    text_ = std::string_view(copy_.data(), copy_.size());
    capacity = copy_.size() + simdjson::SIMDJSON_PADDING;
  }
  // The text was checked, so iterating cannot fail on its syntax.
  (void)parser_.iterate(text_.data(), text_.size(), capacity).get(document_);
}

std::size_t Walk::offset_of(simdjson::ondemand::value& value) {
  const char* location = nullptr;
  // When the location cannot be found, the offset is the text's length, which fault_at reports as
  // the last byte.
  if (value.current_location().get(location)) return text_.size();
  return static_cast<std::size_t>(location - text_.data());
}

Failure Walk::invalid_type(simdjson::ondemand::value& value, std::string_view expected) {
  const std::size_t offset = offset_of(value);
  json_type type = json_type::null;
  (void)value.type().get(type);
  std::string found;
  switch (type) {
    case json_type::object: found = "map"; break;
    case json_type::array: found = "sequence"; break;
    case json_type::string: found = "string"; break;
    case json_type::number: found = "number"; break;
    case json_type::boolean: found = "boolean"; break;
    case json_type::null: found = "null"; break;
  }
  std::string what = "invalid type: ";
  what.append(found);
  // Scalars show their token, cut to 64 bytes; objects and arrays are named only. An example
  // message is: invalid type: string "x", expected an unsigned integer.
  if (type != json_type::object && type != json_type::array)
    what.append(" ").append(trim_end(value.raw_json_token()).substr(0, 64));
  what.append(", expected ").append(expected);
  return fault_at(text_, offset, what);
}

Failure Walk::missing_field(std::size_t object_offset, std::string_view name) {
  return fault_at(text_, object_offset, "missing field `" + std::string(name) + "`");
}

Failure Walk::duplicate_field(std::size_t key_offset, std::string_view name) {
  return fault_at(text_, key_offset, "duplicate field `" + std::string(name) + "`");
}

Result<std::string> Walk::string(simdjson::ondemand::value value) {
  std::string_view text;
  if (value.get_string().get(text)) return invalid_type(value, "a string");
  return std::string(text);
}

Result<std::uint64_t> Walk::unsigned_integer(simdjson::ondemand::value value) {
  std::uint64_t number = 0;
  json_type type = json_type::null;
  // A negative, fractional or oversized number fails get_uint64 and gets the same fault as a value
  // that is not a number.
  if (!value.type().get(type) && type == json_type::number && !value.get_uint64().get(number)) return number;
  return invalid_type(value, "an unsigned integer");
}

Result<bool> Walk::boolean(simdjson::ondemand::value value) {
  bool flag = false;
  if (value.get_bool().get(flag)) return invalid_type(value, "a boolean");
  return flag;
}

Result<std::string_view> Walk::raw_text(simdjson::ondemand::value value) {
  json_type type = json_type::null;
  if (value.type().get(type)) return fault_at(text_, offset_of(value), "unreadable value");
  std::string_view raw;
  simdjson::error_code error = simdjson::SUCCESS;
  if (type == json_type::object) {
    simdjson::ondemand::object object;
    error = value.get_object().get(object);
    if (!error) error = object.raw_json().get(raw);
  } else if (type == json_type::array) {
    simdjson::ondemand::array array;
    error = value.get_array().get(array);
    if (!error) error = array.raw_json().get(raw);
  } else {
    raw = value.raw_json_token();
  }
  // A failure to open an object or array becomes a positioned fault carrying simdjson's own
  // message.
  if (error) return fault_at(text_, offset_of(value), simdjson::error_message(error));
  // A scalar token may carry trailing white space, which is dropped here.
  return trim_end(raw);
}

}  // namespace quorvalent::codemode::json_fields
