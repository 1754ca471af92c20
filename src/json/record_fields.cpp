/*
 * Readers that turn one JSON value into the type a record field holds, for use as the `reader` of
 * `into`; each Value fault comes back unchanged.
 */
#include "json/record_fields.hpp"

namespace quorvalent::json {

Result<std::string> read_string(Value& value) { return value.string(); }

Result<std::uint64_t> read_unsigned(Value& value) { return value.unsigned_integer(); }

Result<bool> read_boolean(Value& value) { return value.boolean(); }

Result<std::vector<std::string>> read_strings(Value& value) {
  std::vector<std::string> out;
  // The first element that is not a string ends the walk, and its invalid type fault is returned
  // in place of the strings gathered.
  Result<void> walked = value.elements([&](Value& element) -> Result<void> {
    Result<std::string> text = element.string();
    if (!text) return Failure{text.error()};
    out.push_back(std::move(*text));
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return out;
}

Result<std::string> read_raw(Value& value) { return std::string(value.raw_text()); }

Result<std::string_view> read_raw_view(Value& value) { return value.raw_text(); }

Result<bool> read_presence(Value&) { return true; }

}  // namespace quorvalent::json
