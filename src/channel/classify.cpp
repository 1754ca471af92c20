/*
 * Decodes one incoming frame body into either a control record or a plugin message. The reader
 * opens the body once, and a first walk reads only the top-level "control", "plugin" and "message"
 * keys. A body with "control" is walked twice more: once to find and check the control name, and
 * once to read the record whose field table that name selects. A body with both "plugin" and
 * "message" gives the message's offset and length within the text. The two public overloads then
 * either copy that span out or shrink the body's own buffer down to it.
 */
#include "channel/classify.hpp"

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

// The reader scans frame bodies without copying them, which needs json::kPadding spare bytes past
// the text, and read_frame reserves kBodyPadding for this.
static_assert(kBodyPadding >= json::kPadding, "frame bodies are scanned in place");

namespace {

using json::Key;
using json::Kind;
using json::Value;

constexpr std::string_view kUnreadable = "a frame that cannot be read: ";
constexpr std::string_view kBadControl = "a control frame: ";
constexpr std::string_view kUnknownShape = "a frame of unknown shape";

// Every failure text starts with one of the three constants above, which is the format the header
// promises.
Failure prefixed(std::string_view prefix, const std::string& text) { return Failure{std::string(prefix) + text}; }

using json::into;
using json::optional;
using json::required;

// The keys of a plugin-group body, each optional; null counts as absent.
struct RawToHelper {
  // This is set by the key's presence alone, so any non-null value of "control" sends the body
  // down the control path.
  bool control = false;
  std::optional<std::string> plugin;
  // This view points into the document's text, not into a copy, so classify_body can turn it into
  // an offset.
  std::optional<std::string_view> message;  // the value's text within the body
};

const json::Field<RawToHelper> kRawToHelperFields[] = {
    {"control", optional, into<&RawToHelper::control, json::read_presence>},
    {"plugin", optional, into<&RawToHelper::plugin, json::read_string>},
    {"message", optional, into<&RawToHelper::message, json::read_raw_view>},
};

const json::Field<Declared> kDeclaredFields[] = {
    {"commands", optional, into<&Declared::commands, json::read_strings>},
    {"settings", optional, into<&Declared::settings, json::read_raw>},
    {"settingsView", optional, into<&Declared::settings_view, json::read_string>},
};

Result<Declared> read_declared(Value& object) { return json::read_record(object, kDeclaredFields); }

// The plugin's files by path, in the order given; a path given twice keeps its first place and
// its last text, as a JSON object read into a map would.
Result<std::vector<std::pair<std::string, std::string>>> read_files(Value& object) {
  std::vector<std::pair<std::string, std::string>> files;
  std::unordered_map<std::string, std::size_t> index;
  auto walked = object.members([&](const Key& key, Value& value) -> Result<void> {
    Result<std::string> text = value.string();
    // A single non-string value fails the whole walk, so no partial file list is returned.
    if (!text) return Failure{text.error()};
    // The index records each path's position in `files` when it is first seen. For
    // {"a":"1","b":"2","a":"3"} the result is [("a","3"),("b","2")].
    auto [at, fresh] = index.try_emplace(std::string(key.name), files.size());
    if (fresh)
      files.emplace_back(std::string(key.name), std::move(*text));
    else
      files[at->second].second = std::move(*text);
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return files;
}

// Missing required keys or values of the wrong type fail the load record, and optional keys that
// are absent leave LoadSpec's defaults.
const json::Field<LoadSpec> kLoadFields[] = {
    {"plugin", required, into<&LoadSpec::plugin, json::read_string>},
    {"id", required, into<&LoadSpec::id, json::read_string>},
    {"entry", required, into<&LoadSpec::entry, json::read_string>},
    {"files", required, into<&LoadSpec::files, read_files>},
    {"viewBase", required, into<&LoadSpec::view_base, json::read_unsigned>},
    {"grants", optional, into<&LoadSpec::grants, json::read_strings>},
    {"limits", optional, into<&LoadSpec::limits, read_limits>},
    {"appState", optional, into<&LoadSpec::app_state, json::read_raw>},
    {"seed", optional, into<&LoadSpec::seed, json::read_string>},
    {"dataDir", optional, into<&LoadSpec::data_dir, json::read_string>},
    {"declared", optional, into<&LoadSpec::declared, read_declared>},
};

const json::Field<UnloadControl> kUnloadFields[] = {
    {"plugin", required, into<&UnloadControl::plugin, json::read_string>},
    {"reloading", optional, into<&UnloadControl::reloading, json::read_boolean>},
};

const json::Field<AppStateControl> kAppStateFields[] = {
    {"state", required, into<&AppStateControl::state, json::read_raw>},
};

// The name in "control"; the body's first reading made sure there is exactly one, not null.
Result<std::string> control_name(Value& root) {
  std::string name;
  auto walked = root.members([&](const Key& key, Value& value) -> Result<void> {
    // Every other key is skipped here, because the record itself is read in the second walk.
    if (key.name != "control") return {};
    if (value.kind() != Kind::string) return value.invalid_type("a control name");
    Result<std::string> text = value.string();
    if (!text) return Failure{text.error()};
    name = std::move(*text);
    // The list of accepted names is built once and reused in every later fault message.
    static const std::string kExpected = json::expected_one_of({"load", "unload", "app_state", "shutdown"});
    if (name != "load" && name != "unload" && name != "app_state" && name != "shutdown")
      return value.fault(json::unknown_variant(name, kExpected), value.offset());
    return {};
  });
  if (!walked) return Failure{walked.error()};
  return name;
}

// The control record named by the body's "control" key.
Result<Control> read_named_control(const std::string& name, Value& root) {
  if (name == "load") {
    Result<LoadSpec> spec = json::read_record(root, kLoadFields);
    if (!spec) return Failure{spec.error()};
    return Control{LoadControl{std::move(*spec)}};
  }
  if (name == "unload") {
    Result<UnloadControl> unload = json::read_record(root, kUnloadFields);
    if (!unload) return Failure{unload.error()};
    return Control{std::move(*unload)};
  }
  if (name == "app_state") {
    Result<AppStateControl> app_state = json::read_record(root, kAppStateFields);
    if (!app_state) return Failure{app_state.error()};
    return Control{std::move(*app_state)};
  }
  // control_name admits only four names, so the only case left here is "shutdown", which reads no
  // fields.
  return Control{ShutdownControl{}};
}

// The name has to be known before the field table can be chosen, so the document is walked once to
// get the name and once more to read the record, and a failure in either walk is returned.
Result<Control> read_control(json::Document& document) {
  std::string name;
  auto named = document.walk([&](Value& root) -> Result<void> {
    Result<std::string> read = control_name(root);
    if (!read) return Failure{read.error()};
    name = std::move(*read);
    return {};
  });
  if (!named) return Failure{named.error()};

  std::optional<Control> control;
  auto read = document.walk([&](Value& root) -> Result<void> {
    Result<Control> made = read_named_control(name, root);
    if (!made) return Failure{made.error()};
    control = std::move(*made);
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
  // This reading never fails on unknown keys alone. A body is refused here only for an unreadable
  // value among the three keys.
  auto read = document.walk([&](Value& root) -> Result<void> {
    Result<RawToHelper> fields = json::read_record(root, kRawToHelperFields);
    if (!fields) return Failure{fields.error()};
    raw = std::move(*fields);
    return {};
  });
  if (!read) return prefixed(kUnreadable, read.error());

  // "control" is checked first, so a body that has "control" together with "plugin" and "message"
  // is treated as a control frame.
  if (raw.control) {
    auto control = read_control(document);
    if (!control) return prefixed(kBadControl, control.error());
    return Classified{std::move(*control)};
  }
  if (raw.plugin && raw.message) {
    // The offset is measured from the start of the document's text. For
    // `{"plugin":"p","message":{}}` this gives start 24 and size 2.
    const auto start = static_cast<std::size_t>(raw.message->data() - document.text().data());
    return Classified{MessageInBody{std::move(*raw.plugin), start, raw.message->size()}};
  }
  // This covers a body with neither "control" nor both "plugin" and "message", for example one
  // that has "plugin" only.
  return Failure{std::string(kUnknownShape)};
}

}  // namespace

Result<Incoming> classify(json::Reader& reader, const std::string& body) {
  auto classified = classify_body(reader, body);
  if (!classified) return Failure{classified.error()};
  if (auto* control = std::get_if<Control>(&*classified)) return Incoming{std::move(*control)};
  auto& message = std::get<MessageInBody>(*classified);
  // The body is left unchanged here, and substr copies the message's span into a new string.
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

}  // namespace quorvalent::channel
