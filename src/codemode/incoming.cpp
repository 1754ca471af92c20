#include "codemode/incoming.hpp"

#include <initializer_list>
#include <string_view>

#include "channel/limits_record.hpp"
#include "json/fault.hpp"
#include "json/record_fields.hpp"

namespace quorvalent::codemode {
namespace {

using json::Key;
using json::Kind;
using json::Value;

const std::string kVariants = json::expected_one_of({"run", "result"});

using Fields = json::RecordFields;

Result<ToolRef> read_tool(Value& object) {
  if (object.kind() != Kind::object) return object.invalid_type("an object");
  ToolRef tool;
  Fields fields(object);
  std::size_t close = 0;
  QPH_TRY_ASSIGN(close, object.members([&](const Key& key, Value& value) -> Result<void> {
    bool match = false;
    QPH_TRY_ASSIGN(match, fields.is(key, "plugin"));
    if (match) QPH_TRY_ASSIGN(tool.plugin, value.string());
    QPH_TRY_ASSIGN(match, fields.is(key, "name"));
    if (match) QPH_TRY_ASSIGN(tool.name, value.string());
    return {};
  }));
  if (auto complete = fields.require({"plugin", "name"}, close); !complete) return Failure{complete.error()};
  return tool;
}

Result<std::vector<ToolRef>> read_tools(Value& array) {
  std::vector<ToolRef> tools;
  auto walked = array.elements([&](Value& element) -> Result<void> {
    ToolRef tool;
    QPH_TRY_ASSIGN(tool, read_tool(element));
    tools.push_back(std::move(tool));
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return tools;
}

// A null optional key counts as absent.
Result<RunFrame> read_run(Value& object) {
  if (object.kind() != Kind::object) return object.invalid_type("an object");
  RunFrame run;
  Fields fields(object);
  std::size_t close = 0;
  QPH_TRY_ASSIGN(close, object.members([&](const Key& key, Value& value) -> Result<void> {
    bool match = false;
    QPH_TRY_ASSIGN(match, fields.is(key, "code"));
    if (match) QPH_TRY_ASSIGN(run.code, value.string());
    QPH_TRY_ASSIGN(match, fields.is(key, "tools"));
    if (match) QPH_TRY_ASSIGN(run.tools, read_tools(value));
    QPH_TRY_ASSIGN(match, fields.is(key, "limits"));
    if (match && !value.is_null()) QPH_TRY_ASSIGN(run.limits, channel::read_limits(value));
    return {};
  }));
  if (auto complete = fields.require({"code", "tools"}, close); !complete) return Failure{complete.error()};
  return run;
}

Result<ResultFrame> read_result(Value& object) {
  if (object.kind() != Kind::object) return object.invalid_type("an object");
  ResultFrame result;
  Fields fields(object);
  std::size_t close = 0;
  QPH_TRY_ASSIGN(close, object.members([&](const Key& key, Value& value) -> Result<void> {
    bool match = false;
    QPH_TRY_ASSIGN(match, fields.is(key, "id"));
    if (match) QPH_TRY_ASSIGN(result.id, value.unsigned_integer());
    QPH_TRY_ASSIGN(match, fields.is(key, "value"));
    if (match) {
      std::string_view text;
      text = value.raw_text();
      result.value = std::string(text);
    }
    QPH_TRY_ASSIGN(match, fields.is(key, "error"));
    if (match && !value.is_null()) QPH_TRY_ASSIGN(result.error, value.string());
    return {};
  }));
  if (auto complete = fields.require({"id"}, close); !complete) return Failure{complete.error()};
  return result;
}

// Long texts are cut at a character boundary, so a description stays one readable line.
std::string shortened(std::string_view text, std::size_t most = 80) {
  if (text.size() <= most) return std::string(text);
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

}  // namespace

Result<ToCodeMode> decode_to_code_mode(json::Reader& reader, const std::string& body) {
  Result<json::Document> document = reader.open(body);
  if (!document) return Failure{document.error()};
  std::optional<ToCodeMode> frame;
  auto walked = document->walk([&](Value& root) -> Result<void> {
    if (root.kind() != Kind::object) return root.invalid_type("an object");
    std::size_t close = 0;
    QPH_TRY_ASSIGN(close, root.members([&](const Key& key, Value& value) -> Result<void> {
      if (frame) return root.fault("a frame has one key, found another: `" + std::string(key.name) + "`", key.offset);
      if (key.name == "run") {
        QPH_TRY_ASSIGN(frame, read_run(value));
      } else if (key.name == "result") {
        QPH_TRY_ASSIGN(frame, read_result(value));
      } else {
        return root.fault(json::unknown_variant(key.name, kVariants), key.offset);
      }
      return {};
    }));
    if (!frame) return root.fault("an empty frame, expected " + kVariants, close);
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return std::move(*frame);
}

std::string describe_frame(const ToCodeMode& frame) {
  if (const auto* result = std::get_if<ResultFrame>(&frame)) {
    std::string text = "a result for call " + std::to_string(result->id);
    if (result->error) return text + " with the error \"" + shortened(*result->error) + "\"";
    return text + " with the value " + shortened(result->value);
  }
  const auto& run = std::get<RunFrame>(frame);
  return "a program of " + std::to_string(run.code.size()) + " bytes with " + std::to_string(run.tools.size()) +
         " tools";
}

}  // namespace quorvalent::codemode
