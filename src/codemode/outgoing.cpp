#include "codemode/outgoing.hpp"

#include <optional>

#include "json/record_fields.hpp"
#include "json/writer.hpp"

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

Result<std::string_view> read_string_text(Value& value) {
  if (Result<void> text = expect_string(value); !text) return Failure{text.error()};
  return value.raw_text();
}

// The whole array as written; its lines were checked by the first walk.
Result<std::string_view> read_array_text(Value& value) {
  if (value.kind() != Kind::array) return value.invalid_type("an array");
  return value.raw_text();
}

const json::Field<DoneParts> kDoneFields[] = {
    {"value", json::required, json::into<&DoneParts::value, json::read_raw_view>},
    {"error", json::optional, json::into<&DoneParts::error, read_string_text>},
    {"logs", json::required, json::into<&DoneParts::logs, read_array_text>},
    {"dropped", json::required, json::into<&DoneParts::dropped, json::read_boolean>},
};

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
  json::Writer body(value.size() + logs.size() + (error ? error->size() : 0) + 64);
  body.begin_object().member("done").begin_object().member("value").raw(value);
  if (error) body.member("error").raw(*error);
  body.member("logs").raw(logs).member("dropped").boolean(dropped);
  body.end_object().end_object();
  return std::move(body).text();
}

}  // namespace

std::string call_body(std::uint64_t id, std::uint64_t tool, std::string_view input) {
  json::Writer body(input.size() + 64);
  body.begin_object().member("call").begin_object();
  body.member("id").number(id).member("tool").number(tool).member("input").raw(input);
  body.end_object().end_object();
  return std::move(body).text();
}

Result<std::string> done_body_from_state(json::Reader& reader, std::string_view state) {
  Result<json::Document> document = reader.open(state);
  if (!document) return Failure{document.error()};
  if (Result<void> lines = document->walk([](Value& root) { return check_log_lines(root); }); !lines)
    return Failure{lines.error()};
  std::optional<DoneParts> parts;
  Result<void> walked = document->walk([&](Value& root) -> Result<void> {
    Result<DoneParts> read = json::read_record(root, kDoneFields);
    if (!read) return Failure{read.error()};
    parts = *read;
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return done_body(parts->value, parts->error, parts->logs, parts->dropped);
}

std::string failure_done_body(std::string_view error) { return done_body("null", json::quote(error), "[]", false); }

}  // namespace quorvalent::codemode
