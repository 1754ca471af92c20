/*
 * Decodes the host's code-mode frames. A body must be one object with exactly one key, "run" or
 * "result", and that key's value is read through a field table into a RunFrame or a ResultFrame.
 * Each table entry pairs a JSON key with a required or optional flag and a reader for one record
 * member; read_tools applies the tool table to every array element. describe_frame renders a
 * decoded frame as one short line for failure messages.
 */
#include "codemode/incoming.hpp"

#include <string_view>

#include "channel/limits_record.hpp"
#include "json/fault.hpp"
#include "json/record_fields.hpp"

namespace quorvalent::codemode {
namespace {

using json::Key;
using json::Kind;
using json::Value;

// The accepted keys are built once and shared by the unknown-key and empty-frame messages.
const std::string kVariants = json::expected_one_of({"run", "result"});

using json::into;
using json::optional;
using json::required;

const json::Field<ToolRef> kToolFields[] = {
    {"plugin", required, into<&ToolRef::plugin, json::read_string>},
    {"name", required, into<&ToolRef::name, json::read_string>},
};

Result<std::vector<ToolRef>> read_tools(Value& array) {
  std::vector<ToolRef> tools;
  // Tools keep the array's order, so each element's index is its tool number. The first bad
  // element stops the walk.
  auto walked = array.elements([&](Value& element) -> Result<void> {
    Result<ToolRef> tool = json::read_record(element, kToolFields);
    if (!tool) return Failure{tool.error()};
    tools.push_back(std::move(*tool));
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return tools;
}

// A missing "limits" leaves the member defaults of Limits in place.
const json::Field<RunFrame> kRunFields[] = {
    {"code", required, into<&RunFrame::code, json::read_string>},
    {"tools", required, into<&RunFrame::tools, read_tools>},
    {"limits", optional, into<&RunFrame::limits, channel::read_limits>},
};

// "value" may be given as null, which is the default anyway.
const json::Field<ResultFrame> kResultFields[] = {
    {"id", required, into<&ResultFrame::id, json::read_unsigned>},
    {"value", optional, into<&ResultFrame::value, json::read_raw>},
    {"error", optional, into<&ResultFrame::error, json::read_string>},
};

// The frame named by `name`, from its one key's value.
Result<ToCodeMode> read_frame(std::string_view name, Value& value) {
  if (name == "run") {
    Result<RunFrame> run = json::read_record(value, kRunFields);
    if (!run) return Failure{run.error()};
    return ToCodeMode{std::move(*run)};
  }
  // Any other name reaches here as "result", because the caller has already refused every key but
  // the two.
  Result<ResultFrame> result = json::read_record(value, kResultFields);
  if (!result) return Failure{result.error()};
  return ToCodeMode{std::move(*result)};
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
    Result<std::size_t> close = root.members([&](const Key& key, Value& value) -> Result<void> {
      // A second key fails even when it repeats the first, so a frame never holds two kinds.
      if (frame) return root.fault("a frame has one key, found another: `" + std::string(key.name) + "`", key.offset);
      if (key.name != "run" && key.name != "result")
        return root.fault(json::unknown_variant(key.name, kVariants), key.offset);
      Result<ToCodeMode> read = read_frame(key.name, value);
      if (!read) return Failure{read.error()};
      frame = std::move(*read);
      return {};
    });
    if (!close) return Failure{close.error()};
    // An object without keys is refused at the offset that members returned for its close.
    if (!frame) return root.fault("an empty frame, expected " + kVariants, *close);
    return {};
  });
  if (!walked) return Failure{walked.error()};
  // `frame` is set here, because a successful walk either stored one or returned early with a
  // fault.
  return std::move(*frame);
}

std::string describe_frame(const ToCodeMode& frame) {
  if (const auto* result = std::get_if<ResultFrame>(&frame)) {
    std::string text = "a result for call " + std::to_string(result->id);
    if (result->error) return text + " with the error \"" + shortened(*result->error) + "\"";
    // The value is raw JSON text, so a string value appears with its quotes.
    return text + " with the value " + shortened(result->value);
  }
  const auto& run = std::get<RunFrame>(frame);
  return "a program of " + std::to_string(run.code.size()) + " bytes with " + std::to_string(run.tools.size()) +
         " tools";
}

}  // namespace quorvalent::codemode
