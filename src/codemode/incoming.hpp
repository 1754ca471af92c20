#pragma once
// The frames the host sends in code mode: "run" once, first, then one "result" per call.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "channel/records.hpp"
#include "codemode/program.hpp"
#include "common/result.hpp"
#include "json/reader.hpp"

namespace quorvalent::codemode {

struct RunFrame {
  std::string code;
  std::vector<ToolRef> tools;  // a tool's number is its index
  channel::Limits limits;
  bool operator==(const RunFrame&) const = default;
};

struct ResultFrame {
  std::uint64_t id = 0;
  std::string value = "null";        // JSON text
  std::optional<std::string> error;  // present: the call failed
  bool operator==(const ResultFrame&) const = default;
};

using ToCodeMode = std::variant<RunFrame, ResultFrame>;

// A body is one JSON object whose one key names the frame's kind. Unknown keys inside a frame are
// ignored; a null optional key counts as absent. A failure is the JSON reader's description.
Result<ToCodeMode> decode_to_code_mode(json::Reader& reader, const std::string& body);

// A short account of a frame for people: its kind and fields, long texts cut.
std::string describe_frame(const ToCodeMode& frame);

}  // namespace quorvalent::codemode
