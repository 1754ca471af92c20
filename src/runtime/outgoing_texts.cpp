#include "runtime/outgoing_texts.hpp"

#include "channel/bodies.hpp"

namespace quorvalent::runtime {
namespace {

constexpr std::string_view head = R"({"jsonrpc":"2.0","method":)";

std::string notification_start(std::string_view method) {
  std::string text(head);
  channel::append_json_string(text, method);
  text += R"(,"params":)";
  return text;
}

}  // namespace

std::string log_notification(std::string_view message) {
  std::string text = notification_start("host/log");
  text += R"({"level":"error","message":)";
  channel::append_json_string(text, message);
  text += "}}";
  return text;
}

std::string patch_notification(std::string_view params_json) {
  std::string text = notification_start("ui/patch");
  text += params_json;
  text += '}';
  return text;
}

std::string registry_notification(std::string_view method, std::string_view member, std::string_view list_json) {
  std::string text = notification_start(method);
  text += '{';
  channel::append_json_string(text, member);
  text += ':';
  text += list_json;
  text += "}}";
  return text;
}

std::string changed_notification(std::string_view method) { return notification_start(method) + "{}}"; }

}  // namespace quorvalent::runtime
