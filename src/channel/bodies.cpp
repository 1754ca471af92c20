#include "channel/bodies.hpp"

namespace quorvalent::channel {

const char* stop_reason_name(StopReason reason) {
  switch (reason) {
    case StopReason::memory: return "memory";
    case StopReason::busy: return "busy";
    case StopReason::crashed: return "crashed";
  }
  return "crashed";
}

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

std::string hello_body(bool sandboxed, std::string_view platform) {
  std::string out = R"({"hello":{"sandboxed":)";
  out += sandboxed ? "true" : "false";
  out += R"(,"platform":)";
  append_json_string(out, platform);
  out += R"(,"version":)";
  append_json_string(out, kVersion);
  out += "}}";
  return out;
}

std::string loaded_body(std::string_view plugin, const std::optional<std::string>& error) {
  std::string out = R"({"loaded":)";
  append_json_string(out, plugin);
  out += R"(,"error":)";
  if (error)
    append_json_string(out, *error);
  else
    out += "null";
  out += '}';
  return out;
}

std::string stopped_body(std::string_view plugin, StopReason reason, std::string_view message) {
  std::string out = R"({"stopped":)";
  append_json_string(out, plugin);
  out += R"(,"reason":)";
  append_json_string(out, stop_reason_name(reason));
  out += R"(,"message":)";
  append_json_string(out, message);
  out += '}';
  return out;
}

std::string plugin_message_body(std::string_view plugin, std::string_view message) {
  std::string out;
  out.reserve(plugin.size() + message.size() + 24);
  out += R"({"plugin":)";
  append_json_string(out, plugin);
  out += R"(,"message":)";
  out += message;
  out += '}';
  return out;
}

}  // namespace quorvalent::channel
