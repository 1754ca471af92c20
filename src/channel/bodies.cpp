/*
 * Builds the JSON bodies a plugin group sends to its host: a hello announcing the sandbox state,
 * the platform and the version, the loaded and stopped notices for one plugin, and the envelope
 * that wraps a plugin's own JSON-RPC text. Each body is built with one json::Writer, one member
 * after another, so the key order is exactly the order of the calls.
 */
#include "channel/bodies.hpp"

#include "json/writer.hpp"

namespace quorvalent::channel {

const char* stop_reason_name(StopReason reason) {
  switch (reason) {
    case StopReason::memory: return "memory";
    case StopReason::busy: return "busy";
    case StopReason::crashed: return "crashed";
  }
  // A value outside the three named enumerators falls through the switch and is reported as
  // "crashed".
  return "crashed";
}

std::string hello_body(bool sandboxed, std::string_view platform) {
  json::Writer body;
  body.begin_object().member("hello").begin_object();
  body.member("sandboxed").boolean(sandboxed).member("platform").string(platform).member("version").string(kVersion);
  body.end_object().end_object();
  return std::move(body).text();
}

std::string loaded_body(std::string_view plugin, const std::optional<std::string>& error) {
  json::Writer body;
  body.begin_object().member("loaded").string(plugin).member("error");
  // A failed load carries the error text, and a successful one sends an explicit null, so the
  // "error" key is always present.
  if (error)
    body.string(*error);
  else
    body.null();
  body.end_object();
  return std::move(body).text();
}

std::string stopped_body(std::string_view plugin, StopReason reason, std::string_view message) {
  json::Writer body;
  body.begin_object().member("stopped").string(plugin);
  body.member("reason").string(stop_reason_name(reason)).member("message").string(message);
  body.end_object();
  return std::move(body).text();
}

std::string plugin_message_body(std::string_view plugin, std::string_view message) {
  // The 24 extra bytes are exactly the fixed text around the two values, 11 for `{"plugin":"`, 12
  // for `","message":` and 1 for the closing brace, so an unescaped plugin name needs no regrowth.
  json::Writer body(plugin.size() + message.size() + 24);
  body.begin_object().member("plugin").string(plugin).member("message").raw(message).end_object();
  return std::move(body).text();
}

}  // namespace quorvalent::channel
