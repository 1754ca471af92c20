#include "codemode/outgoing.hpp"

#include <optional>

#include "channel/bodies.hpp"
#include "json/fault.hpp"

namespace quorvalent::codemode {
namespace {

using json::Key;
using json::Kind;
using json::Value;

// The four parts of the glue's record, as JSON texts.
struct DoneParts {
  std::string_view value;
  std::optional<std::string_view> error;  // a JSON string; none when the record's error is null
  std::string_view logs;
  bool dropped = false;
};

// Strings are looked at without decoding them: an escaped unpaired surrogate, which the engine's
// encoder writes for such a string, is handed on as it stands.
Result<void> expect_string(const Value& value) {
  if (value.kind() != Kind::string) return value.invalid_type("a string");
  return {};
}

Result<DoneParts> read_done(Value& root) {
  if (root.kind() != Kind::object) return root.invalid_type("an object");
  DoneParts parts;
  std::vector<std::string_view> seen;
  Result<std::size_t> close = root.members([&](const Key& key, Value& value) -> Result<void> {
    const bool known = key.name == "value" || key.name == "error" || key.name == "logs" || key.name == "dropped";
    if (!known) return {};
    for (std::string_view name : seen)
      if (name == key.name) return root.fault(json::duplicate_field(key.name), key.offset);
    seen.push_back(key.name);
    if (key.name == "value") {
      parts.value = value.raw_text();
    } else if (key.name == "error") {
      if (value.is_null()) return {};
      if (Result<void> text = expect_string(value); !text) return text;
      parts.error = value.raw_text();
    } else if (key.name == "logs") {
      if (value.kind() != Kind::array) return value.invalid_type("an array");
      // The whole array as written; its lines were checked by the first walk.
      parts.logs = value.raw_text();
    } else {
      Result<bool> dropped = value.boolean();
      if (!dropped) return Failure{dropped.error()};
      parts.dropped = *dropped;
    }
    return {};
  });
  if (!close) return Failure{close.error()};
  for (std::string_view field : {"value", "logs", "dropped"}) {
    bool met = false;
    for (std::string_view name : seen) met = met || name == field;
    if (!met) return root.fault(json::missing_field(field), *close);
  }
  return parts;
}

// Every log line must be a string.
Result<void> check_log_lines(Value& root) {
  if (root.kind() != Kind::object) return {};
  Result<std::size_t> close = root.members([&](const Key& key, Value& value) -> Result<void> {
    if (key.name != "logs" || value.kind() != Kind::array) return {};
    return value.elements([](Value& line) { return expect_string(line); });
  });
  if (!close) return Failure{close.error()};
  return {};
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

Result<std::string> done_body_from_state(json::Reader& reader, std::string_view state) {
  Result<json::Document> document = reader.open(state);
  if (!document) return Failure{document.error()};
  if (Result<void> lines = document->walk([](Value& root) { return check_log_lines(root); }); !lines)
    return Failure{lines.error()};
  std::optional<DoneParts> parts;
  Result<void> walked = document->walk([&](Value& root) -> Result<void> {
    Result<DoneParts> read = read_done(root);
    if (!read) return Failure{read.error()};
    parts = *read;
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return done_body(parts->value, parts->error, parts->logs, parts->dropped);
}

std::string failure_done_body(std::string_view error) {
  return done_body("null", channel::json_string(error), "[]", false);
}

}  // namespace quorvalent::codemode
