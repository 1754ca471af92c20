#include "codemode/outgoing.hpp"

#include <optional>

#include "channel/bodies.hpp"
#include "codemode/json_fields.hpp"

namespace quorvalent::codemode {
namespace {

namespace od = simdjson::ondemand;

// The four parts of the glue's record, as JSON texts.
struct DoneParts {
  std::string_view value;
  std::optional<std::string_view> error;  // a JSON string; none when the record's error is null
  std::string_view logs;
  bool dropped = false;
};

// Looked at without unescaping: an escaped unpaired surrogate is fine in a text handed on.
bool is_string(od::value& value) {
  od::json_type type = od::json_type::null;
  return !value.type().get(type) && type == od::json_type::string;
}

// The log lines must be an array of strings; `offset` places faults in the whole text.
Result<void> check_strings(std::string_view array_text, std::string_view whole, std::size_t offset) {
  json_fields::Walk walk(array_text, array_text.size());
  od::value root;
  od::array lines;
  if (walk.document().get_value().get(root) || root.get_array().get(lines))
    return json_fields::fault_at(whole, offset, "invalid type: expected a sequence");
  for (auto element : lines) {
    od::value line;
    if (std::move(element).get(line)) return fail("unreadable element");
    if (!is_string(line))
      return json_fields::fault_at(whole, offset + walk.offset_of(line), "invalid type: expected a string");
  }
  return {};
}

Result<DoneParts> read_done(json_fields::Walk& walk) {
  const std::string_view text = walk.text();
  od::value root;
  od::object object;
  od::json_type type = od::json_type::null;
  if (walk.document().type().get(type) || type != od::json_type::object || walk.document().get_value().get(root))
    return json_fields::fault_at(text, text.find_first_not_of(" \t\r\n"), "invalid type: expected struct Done");
  const std::size_t offset = walk.offset_of(root);
  if (root.get_object().get(object)) return fail("unreadable record");
  DoneParts parts;
  unsigned seen = 0;
  for (auto member : object) {
    od::field field;
    std::string_view key;
    if (std::move(member).get(field)) return fail("unreadable member");
    // The key's place must be read before unescaping it, which consumes it.
    const std::size_t at = static_cast<std::size_t>(field.key().raw() - 1 - text.data());
    if (field.unescaped_key().get(key)) return fail("unreadable member");
    const int index = key == "value" ? 0 : key == "error" ? 1 : key == "logs" ? 2 : key == "dropped" ? 3 : -1;
    if (index < 0) continue;
    if (seen & (1u << index)) return walk.duplicate_field(at, key);
    seen |= 1u << index;
    od::value value = field.value();
    if (index == 0) {
      Result<std::string_view> raw = walk.raw_text(value);
      if (!raw) return fail(raw.error());
      parts.value = *raw;
    } else if (index == 1) {
      bool null = false;
      if (!value.is_null().get(null) && null) continue;
      if (!is_string(value)) return walk.invalid_type(value, "a string");
      Result<std::string_view> raw = walk.raw_text(value);
      if (!raw) return fail(raw.error());
      parts.error = *raw;
    } else if (index == 2) {
      Result<std::string_view> raw = walk.raw_text(value);
      if (!raw) return fail(raw.error());
      if (Result<void> strings = check_strings(*raw, walk.text(), static_cast<std::size_t>(raw->data() - text.data()));
          !strings)
        return fail(strings.error());
      parts.logs = *raw;
    } else {
      Result<bool> dropped = walk.boolean(value);
      if (!dropped) return fail(dropped.error());
      parts.dropped = *dropped;
    }
  }
  if (!(seen & 1u)) return walk.missing_field(offset, "value");
  if (!(seen & 4u)) return walk.missing_field(offset, "logs");
  if (!(seen & 8u)) return walk.missing_field(offset, "dropped");
  return parts;
}

std::string done_body(std::string_view value, std::optional<std::string_view> error, std::string_view logs,
                      bool dropped) {
  std::string body;
  body.reserve(value.size() + logs.size() + (error ? error->size() : 0) + 64);
  body.append(R"({"done":{"value":)").append(value);
  if (error) body.append(R"(,"error":)").append(*error);
  body.append(R"(,"logs":)").append(logs).append(R"(,"dropped":)").append(dropped ? "true" : "false").append("}}");
  return body;
}

}  // namespace

std::string call_body(std::uint64_t id, std::uint64_t tool, std::string_view input) {
  std::string body;
  body.reserve(input.size() + 64);
  body.append(R"({"call":{"id":)")
      .append(std::to_string(id))
      .append(R"(,"tool":)")
      .append(std::to_string(tool))
      .append(R"(,"input":)")
      .append(input)
      .append("}}");
  return body;
}

Result<std::string> done_body_from_state(std::string_view state) {
  if (Result<void> checked = json_fields::check(state); !checked) return fail(checked.error());
  json_fields::Walk walk(state, state.size());
  Result<DoneParts> parts = read_done(walk);
  if (!parts) return fail(parts.error());
  return done_body(parts->value, parts->error, parts->logs, parts->dropped);
}

std::string failure_done_body(std::string_view error) {
  return done_body("null", channel::json_string(error), "[]", false);
}

}  // namespace quorvalent::codemode
