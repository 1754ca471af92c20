#include "codemode/incoming.hpp"

#include "codemode/json_fields.hpp"

namespace quorvalent::codemode {
namespace {

namespace od = simdjson::ondemand;
using json_fields::Walk;

// Walks an object's members; `visit` gets each key (unescaped), its offset and its value.
template <class Visit>
Result<void> each_member(Walk& walk, od::object& object, Visit&& visit) {
  for (auto member : object) {
    od::field field;
    std::string_view key;
    if (std::move(member).get(field)) return fail("unreadable member");
    // The key's place must be read before unescaping it, which consumes it.
    const std::size_t key_offset = static_cast<std::size_t>(field.key().raw() - 1 - walk.text().data());
    if (field.unescaped_key().get(key)) return fail("unreadable member");
    if (Result<void> visited = visit(key, key_offset, field.value()); !visited) return visited;
  }
  return {};
}

// The value as an object, or the invalid-type fault naming `expected`.
Result<od::object> object_of(Walk& walk, od::value& value, std::string_view expected) {
  od::object object;
  if (value.get_object().get(object)) return walk.invalid_type(value, expected);
  return object;
}

// Remembers which fields a record has seen, for duplicate and missing-field faults.
class Seen {
 public:
  Result<void> mark(Walk& walk, int field, std::size_t key_offset, std::string_view name) {
    const unsigned bit = 1u << field;
    if (bits_ & bit) return walk.duplicate_field(key_offset, name);
    bits_ |= bit;
    return {};
  }
  bool has(int field) const { return bits_ & (1u << field); }

 private:
  unsigned bits_ = 0;
};

Result<channel::Limits> decode_limits(Walk& walk, od::value value) {
  const std::size_t offset = walk.offset_of(value);
  Result<od::object> object = object_of(walk, value, "struct Limits");
  if (!object) return fail(object.error());
  channel::Limits limits;
  Seen seen;
  Result<void> members = each_member(walk, *object, [&](std::string_view key, std::size_t at, od::value member) {
    std::uint64_t* target = key == "memoryMb" ? &limits.memory_mb : key == "busyMs" ? &limits.busy_ms : nullptr;
    if (target == nullptr) return Result<void>{};
    if (Result<void> first = seen.mark(walk, key == "memoryMb" ? 0 : 1, at, key); !first) return first;
    Result<std::uint64_t> number = walk.unsigned_integer(member);
    if (!number) return Result<void>(fail(number.error()));
    *target = *number;
    return Result<void>{};
  });
  if (!members) return fail(members.error());
  if (!seen.has(0)) return walk.missing_field(offset, "memoryMb");
  if (!seen.has(1)) return walk.missing_field(offset, "busyMs");
  return limits;
}

Result<ToolRef> decode_tool(Walk& walk, od::value value) {
  const std::size_t offset = walk.offset_of(value);
  Result<od::object> object = object_of(walk, value, "struct ToolRef");
  if (!object) return fail(object.error());
  ToolRef tool;
  Seen seen;
  Result<void> members = each_member(walk, *object, [&](std::string_view key, std::size_t at, od::value member) {
    std::string* target = key == "plugin" ? &tool.plugin : key == "name" ? &tool.name : nullptr;
    if (target == nullptr) return Result<void>{};
    if (Result<void> first = seen.mark(walk, key == "plugin" ? 0 : 1, at, key); !first) return first;
    Result<std::string> text = walk.string(member);
    if (!text) return Result<void>(fail(text.error()));
    *target = std::move(*text);
    return Result<void>{};
  });
  if (!members) return fail(members.error());
  if (!seen.has(0)) return walk.missing_field(offset, "plugin");
  if (!seen.has(1)) return walk.missing_field(offset, "name");
  return tool;
}

Result<std::vector<ToolRef>> decode_tools(Walk& walk, od::value value) {
  od::array array;
  if (value.get_array().get(array)) return walk.invalid_type(value, "a sequence");
  std::vector<ToolRef> tools;
  for (auto element : array) {
    od::value item;
    if (std::move(element).get(item)) return fail("unreadable element");
    Result<ToolRef> tool = decode_tool(walk, item);
    if (!tool) return fail(tool.error());
    tools.push_back(std::move(*tool));
  }
  return tools;
}

bool is_null(od::value& value) {
  bool null = false;
  return !value.is_null().get(null) && null;
}

Result<RunFrame> decode_run(Walk& walk, od::value value) {
  const std::size_t offset = walk.offset_of(value);
  Result<od::object> object = object_of(walk, value, "struct Run");
  if (!object) return fail(object.error());
  RunFrame run;
  Seen seen;
  Result<void> members = each_member(walk, *object, [&](std::string_view key, std::size_t at, od::value member) {
    if (key == "code") {
      if (Result<void> first = seen.mark(walk, 0, at, key); !first) return first;
      Result<std::string> code = walk.string(member);
      if (!code) return Result<void>(fail(code.error()));
      run.code = std::move(*code);
    } else if (key == "tools") {
      if (Result<void> first = seen.mark(walk, 1, at, key); !first) return first;
      Result<std::vector<ToolRef>> tools = decode_tools(walk, member);
      if (!tools) return Result<void>(fail(tools.error()));
      run.tools = std::move(*tools);
    } else if (key == "limits") {
      if (Result<void> first = seen.mark(walk, 2, at, key); !first) return first;
      if (is_null(member)) return Result<void>{};
      Result<channel::Limits> limits = decode_limits(walk, member);
      if (!limits) return Result<void>(fail(limits.error()));
      run.limits = *limits;
    }
    return Result<void>{};
  });
  if (!members) return fail(members.error());
  if (!seen.has(0)) return walk.missing_field(offset, "code");
  if (!seen.has(1)) return walk.missing_field(offset, "tools");
  return run;
}

Result<ResultFrame> decode_result(Walk& walk, od::value value) {
  const std::size_t offset = walk.offset_of(value);
  Result<od::object> object = object_of(walk, value, "struct Result");
  if (!object) return fail(object.error());
  ResultFrame result;
  Seen seen;
  Result<void> members = each_member(walk, *object, [&](std::string_view key, std::size_t at, od::value member) {
    if (key == "id") {
      if (Result<void> first = seen.mark(walk, 0, at, key); !first) return first;
      Result<std::uint64_t> id = walk.unsigned_integer(member);
      if (!id) return Result<void>(fail(id.error()));
      result.id = *id;
    } else if (key == "value") {
      if (Result<void> first = seen.mark(walk, 1, at, key); !first) return first;
      Result<std::string_view> text = walk.raw_text(member);
      if (!text) return Result<void>(fail(text.error()));
      result.value = std::string(*text);
    } else if (key == "error") {
      if (Result<void> first = seen.mark(walk, 2, at, key); !first) return first;
      if (is_null(member)) return Result<void>{};
      Result<std::string> error = walk.string(member);
      if (!error) return Result<void>(fail(error.error()));
      result.error = std::move(*error);
    }
    return Result<void>{};
  });
  if (!members) return fail(members.error());
  if (!seen.has(0)) return walk.missing_field(offset, "id");
  return result;
}

constexpr std::string_view kVariants = "`run` or `result`";

// Long texts are cut at a character boundary, so a description stays one readable line.
std::string shortened(std::string_view text, std::size_t most = 80) {
  if (text.size() <= most) return std::string(text);
  std::size_t cut = most;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

}  // namespace

Result<ToCodeMode> decode_to_code_mode(const std::string& body) {
  if (Result<void> checked = json_fields::check(body); !checked) return fail(checked.error());
  Walk walk(body, body.capacity());
  od::value root;
  od::object object;
  if (walk.document().get_value().get(root) || root.get_object().get(object)) {
    const std::size_t start = body.find_first_not_of(" \t\r\n");
    return json_fields::fault_at(body, start,
                                 "invalid type: expected an object with one key, " + std::string(kVariants));
  }
  std::optional<ToCodeMode> frame;
  Result<void> members = each_member(walk, object, [&](std::string_view key, std::size_t at, od::value value) {
    if (frame)
      return Result<void>(
          json_fields::fault_at(body, at, "a frame has one key, found another: `" + std::string(key) + "`"));
    if (key == "run") {
      Result<RunFrame> run = decode_run(walk, value);
      if (!run) return Result<void>(fail(run.error()));
      frame = std::move(*run);
    } else if (key == "result") {
      Result<ResultFrame> result = decode_result(walk, value);
      if (!result) return Result<void>(fail(result.error()));
      frame = std::move(*result);
    } else {
      return Result<void>(json_fields::fault_at(
          body, at, "unknown variant `" + std::string(key) + "`, expected " + std::string(kVariants)));
    }
    return Result<void>{};
  });
  if (!members) return fail(members.error());
  if (!frame) return json_fields::fault_at(body, body.find('{'), "an empty frame, expected " + std::string(kVariants));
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
