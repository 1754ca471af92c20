/*
 * Builds the notification texts the runtime sends. Each public function starts from
 * notification(), which leaves the writer inside the envelope just after the "params" key. It then
 * writes exactly one params value and closes the envelope with end_object.
 */
#include "runtime/outgoing_texts.hpp"

#include "json/writer.hpp"

namespace quorvalent::runtime {
namespace {

// {"jsonrpc":"2.0","method":METHOD,"params": and the params to follow.
json::Writer notification(std::string_view method, std::size_t params_size) {
  // The capacity is the params size plus the method length plus a fixed allowance for the
  // envelope's own bytes.
  json::Writer text(params_size + method.size() + 48);
  text.begin_object().member("jsonrpc").string("2.0").member("method").string(method).member("params");
  return text;
}

}  // namespace

std::string log_notification(std::string_view message) {
  json::Writer text = notification("host/log", message.size());
  text.begin_object().member("level").string("error").member("message").string(message).end_object();
  return std::move(text.end_object()).text();
}

std::string patch_notification(std::string_view params_json) {
  json::Writer text = notification("ui/patch", params_json.size());
  // params_json is inserted as it is, so it must already be a single JSON value.
  return std::move(text.raw(params_json).end_object()).text();
}

std::string registry_notification(std::string_view method, std::string_view member, std::string_view list_json) {
  json::Writer text = notification(method, member.size() + list_json.size());
  text.begin_object().member(member).raw(list_json).end_object();
  return std::move(text.end_object()).text();
}

std::string changed_notification(std::string_view method) {
  // 2 is the size of the empty params object {}.
  json::Writer text = notification(method, 2);
  return std::move(text.begin_object().end_object().end_object()).text();
}

}  // namespace quorvalent::runtime
