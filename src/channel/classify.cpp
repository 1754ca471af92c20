#include "channel/classify.hpp"

#include <initializer_list>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "channel/frame.hpp"
#include "channel/limits_record.hpp"
#include "json/fault.hpp"
#include "json/record_fields.hpp"

namespace quorvalent::channel {

static_assert(kBodyPadding >= json::kPadding, "frame bodies are scanned in place");

namespace {

using json::Key;
using json::Kind;
using json::Value;

constexpr std::string_view kUnreadable = "a frame that cannot be read: ";
constexpr std::string_view kBadControl = "a control frame: ";
constexpr std::string_view kUnknownShape = "a frame of unknown shape";

Failure prefixed(std::string_view prefix, const std::string& text) { return Failure{std::string(prefix) + text}; }

using Fields = json::RecordFields;

Result<std::vector<std::string>> strings(Value& value) {
  std::vector<std::string> out;
  auto walked = value.elements([&](Value& element) -> Result<void> {
    std::string text;
    QPH_TRY_ASSIGN(text, element.string());
    out.push_back(std::move(text));
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return out;
}

// The keys of a plugin-group body, each optional; null counts as absent.
struct RawToHelper {
  bool control = false;
  std::optional<std::string> plugin;
  std::optional<std::string_view> message;  // the value's text within the body
};

Result<RawToHelper> read_raw(Value& root) {
  if (root.kind() != Kind::object) return root.invalid_type("an object");
  RawToHelper raw;
  Fields fields(root);
  auto walked = root.members([&](const Key& key, Value& value) -> Result<void> {
    bool is_control = false, is_plugin = false, is_message = false;
    QPH_TRY_ASSIGN(is_control, fields.is(key, "control"));
    QPH_TRY_ASSIGN(is_plugin, fields.is(key, "plugin"));
    QPH_TRY_ASSIGN(is_message, fields.is(key, "message"));
    if (value.is_null()) return {};
    if (is_control) raw.control = true;
    if (is_plugin) QPH_TRY_ASSIGN(raw.plugin, value.string());
    if (is_message) raw.message = value.raw_text();
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return raw;
}

Result<Declared> read_declared(Value& object) {
  if (object.kind() != Kind::object) return object.invalid_type("an object");
  Declared declared;
  Fields fields(object);
  auto walked = object.members([&](const Key& key, Value& value) -> Result<void> {
    bool match = false;
    QPH_TRY_ASSIGN(match, fields.is(key, "commands"));
    if (match && !value.is_null()) QPH_TRY_ASSIGN(declared.commands, strings(value));
    QPH_TRY_ASSIGN(match, fields.is(key, "settings"));
    if (match && !value.is_null()) declared.settings = std::string(value.raw_text());
    QPH_TRY_ASSIGN(match, fields.is(key, "settingsView"));
    if (match && !value.is_null()) QPH_TRY_ASSIGN(declared.settings_view, value.string());
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return declared;
}

// The plugin's files by path, in the order given; a path given twice keeps its first place and
// its last text, as a JSON object read into a map would.
Result<std::vector<std::pair<std::string, std::string>>> read_files(Value& object) {
  if (object.kind() != Kind::object) return object.invalid_type("an object");
  std::vector<std::pair<std::string, std::string>> files;
  std::unordered_map<std::string, std::size_t> index;
  auto walked = object.members([&](const Key& key, Value& value) -> Result<void> {
    std::string text;
    QPH_TRY_ASSIGN(text, value.string());
    auto [at, fresh] = index.try_emplace(std::string(key.name), files.size());
    if (fresh)
      files.emplace_back(std::string(key.name), std::move(text));
    else
      files[at->second].second = std::move(text);
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return files;
}

Result<LoadSpec> read_load(Value& root) {
  LoadSpec spec;
  Fields fields(root);
  std::size_t close = 0;
  QPH_TRY_ASSIGN(close, root.members([&](const Key& key, Value& value) -> Result<void> {
    bool match = false;
    QPH_TRY_ASSIGN(match, fields.is(key, "plugin"));
    if (match) QPH_TRY_ASSIGN(spec.plugin, value.string());
    QPH_TRY_ASSIGN(match, fields.is(key, "id"));
    if (match) QPH_TRY_ASSIGN(spec.id, value.string());
    QPH_TRY_ASSIGN(match, fields.is(key, "entry"));
    if (match) QPH_TRY_ASSIGN(spec.entry, value.string());
    QPH_TRY_ASSIGN(match, fields.is(key, "files"));
    if (match) QPH_TRY_ASSIGN(spec.files, read_files(value));
    QPH_TRY_ASSIGN(match, fields.is(key, "viewBase"));
    if (match) QPH_TRY_ASSIGN(spec.view_base, value.unsigned_integer());
    // Optional fields: null gives the default.
    QPH_TRY_ASSIGN(match, fields.is(key, "grants"));
    if (match && !value.is_null()) QPH_TRY_ASSIGN(spec.grants, strings(value));
    QPH_TRY_ASSIGN(match, fields.is(key, "limits"));
    if (match && !value.is_null()) QPH_TRY_ASSIGN(spec.limits, read_limits(value));
    QPH_TRY_ASSIGN(match, fields.is(key, "appState"));
    if (match && !value.is_null()) spec.app_state = std::string(value.raw_text());
    QPH_TRY_ASSIGN(match, fields.is(key, "seed"));
    if (match && !value.is_null()) QPH_TRY_ASSIGN(spec.seed, value.string());
    QPH_TRY_ASSIGN(match, fields.is(key, "dataDir"));
    if (match && !value.is_null()) QPH_TRY_ASSIGN(spec.data_dir, value.string());
    QPH_TRY_ASSIGN(match, fields.is(key, "declared"));
    if (match && !value.is_null()) QPH_TRY_ASSIGN(spec.declared, read_declared(value));
    return {};
  }));
  if (auto complete = fields.require({"plugin", "id", "entry", "files", "viewBase"}, close); !complete)
    return Failure{complete.error()};
  return spec;
}

Result<UnloadControl> read_unload(Value& root) {
  UnloadControl unload;
  Fields fields(root);
  std::size_t close = 0;
  QPH_TRY_ASSIGN(close, root.members([&](const Key& key, Value& value) -> Result<void> {
    bool match = false;
    QPH_TRY_ASSIGN(match, fields.is(key, "plugin"));
    if (match) QPH_TRY_ASSIGN(unload.plugin, value.string());
    QPH_TRY_ASSIGN(match, fields.is(key, "reloading"));
    if (match && !value.is_null()) QPH_TRY_ASSIGN(unload.reloading, value.boolean());
    return {};
  }));
  if (auto complete = fields.require({"plugin"}, close); !complete) return Failure{complete.error()};
  return unload;
}

Result<AppStateControl> read_app_state(Value& root) {
  AppStateControl app_state;
  Fields fields(root);
  std::size_t close = 0;
  QPH_TRY_ASSIGN(close, root.members([&](const Key& key, Value& value) -> Result<void> {
    bool match = false;
    QPH_TRY_ASSIGN(match, fields.is(key, "state"));
    if (match) app_state.state = std::string(value.raw_text());
    return {};
  }));
  if (auto complete = fields.require({"state"}, close); !complete) return Failure{complete.error()};
  return app_state;
}

// The name in "control"; the body's first reading made sure there is exactly one, not null.
Result<std::string> control_name(Value& root) {
  std::string name;
  auto walked = root.members([&](const Key& key, Value& value) -> Result<void> {
    if (key.name != "control") return {};
    if (value.kind() != Kind::string) return value.invalid_type("a control name");
    QPH_TRY_ASSIGN(name, value.string());
    static const std::string kExpected = json::expected_one_of({"load", "unload", "app_state", "shutdown"});
    if (name != "load" && name != "unload" && name != "app_state" && name != "shutdown")
      return value.fault(json::unknown_variant(name, kExpected), value.offset());
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return name;
}

Result<Control> read_control(json::Document& document) {
  std::string name;
  auto named = document.walk([&](Value& root) -> Result<void> {
    QPH_TRY_ASSIGN(name, control_name(root));
    return {};
  });
  if (!named) return Failure{named.error()};

  std::optional<Control> control;
  auto read = document.walk([&](Value& root) -> Result<void> {
    if (name == "load") {
      LoadSpec spec;
      QPH_TRY_ASSIGN(spec, read_load(root));
      control = LoadControl{std::move(spec)};
    } else if (name == "unload") {
      UnloadControl unload;
      QPH_TRY_ASSIGN(unload, read_unload(root));
      control = std::move(unload);
    } else if (name == "app_state") {
      AppStateControl app_state;
      QPH_TRY_ASSIGN(app_state, read_app_state(root));
      control = std::move(app_state);
    } else {
      control = ShutdownControl{};
    }
    return {};
  });
  if (!read) return Failure{read.error()};
  return std::move(*control);
}

// A plugin message whose text is still a place in the body. (The reader may have read a copy of
// the body, so the place is an offset, not a pointer.)
struct MessageInBody {
  std::string plugin;
  std::size_t start = 0;
  std::size_t size = 0;
};
using Classified = std::variant<Control, MessageInBody>;

Result<Classified> classify_body(json::Reader& reader, const std::string& body) {
  auto opened = reader.open(body);
  if (!opened) return prefixed(kUnreadable, opened.error());
  json::Document& document = *opened;

  RawToHelper raw;
  auto read = document.walk([&](Value& root) -> Result<void> {
    QPH_TRY_ASSIGN(raw, read_raw(root));
    return {};
  });
  if (!read) return prefixed(kUnreadable, read.error());

  if (raw.control) {
    auto control = read_control(document);
    if (!control) return prefixed(kBadControl, control.error());
    return Classified{std::move(*control)};
  }
  if (raw.plugin && raw.message) {
    const auto start = static_cast<std::size_t>(raw.message->data() - document.text().data());
    return Classified{MessageInBody{std::move(*raw.plugin), start, raw.message->size()}};
  }
  return Failure{std::string(kUnknownShape)};
}

}  // namespace

Result<Incoming> classify(json::Reader& reader, const std::string& body) {
  auto classified = classify_body(reader, body);
  if (!classified) return Failure{classified.error()};
  if (auto* control = std::get_if<Control>(&*classified)) return Incoming{std::move(*control)};
  auto& message = std::get<MessageInBody>(*classified);
  return Incoming{PluginMessage{std::move(message.plugin), body.substr(message.start, message.size)}};
}

Result<Incoming> classify(json::Reader& reader, std::string&& body) {
  auto classified = classify_body(reader, body);
  if (!classified) return Failure{classified.error()};
  if (auto* control = std::get_if<Control>(&*classified)) return Incoming{std::move(*control)};
  auto& message = std::get<MessageInBody>(*classified);
  // The message text moves to the front of the body's own buffer, which then holds it alone.
  body.erase(0, message.start);
  body.resize(message.size);
  return Incoming{PluginMessage{std::move(message.plugin), std::move(body)}};
}

#undef QPH_TRY_ASSIGN

}  // namespace quorvalent::channel
