/*
 * Plays a service broker for tests, fed with frames from a TestHost. handle sorts each plugin
 * message into an answer, a request or a notification. Requests register providers and forward
 * calls, answers are checked against the provider's declared contract before going back to the
 * consumer, and notifications record logs, cancel calls, manage subscriptions and fan out events.
 * Each forwarded call is kept in two maps: forwarded_, keyed by provider and broker id, and
 * by_consumer_, keyed by consumer and raw id. The two are updated together. violation, a small
 * JSON-schema check, validates params, results, errors and payloads.
 */
#include "support/service_broker.hpp"

#include <cmath>
#include <cstdio>
#include <tuple>

namespace quorvalent::testing {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

namespace {

bool has_type(const Json& value, std::string_view type) {
  switch (value.type()) {
    case Json::Type::null: return type == "null";
    case Json::Type::boolean: return type == "boolean";
    case Json::Type::string: return type == "string";
    case Json::Type::array: return type == "array";
    case Json::Type::object: return type == "object";
    case Json::Type::number:
      // "integer" accepts any number without a fraction, so 3.0 passes and 3.5 does not.
      return type == "number" || (type == "integer" && std::floor(value.number()) == value.number());
  }
  return false;
}

// Equality of two JSON values, by their decoded form for numbers and strings.
bool same(const Json& a, const Json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case Json::Type::number: return a.number() == b.number();
    case Json::Type::string: return a.str() == b.str();
    // Other types compare exact source text, so [1,2] and [1, 2] count as different.
    default: return a.raw() == b.raw();
  }
}

std::size_t length_of(const Json& value) {
  std::size_t count = 0;  // code points
  // Counts every byte that is not a UTF-8 continuation byte, so "é" (two bytes) has length 1.
  for (unsigned char c : value.str()) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

// Returns "" when value fits, else the first failure found, checking keyword by keyword. Keywords
// not named here are ignored. A missing schema arrives as null and allows anything, so a method
// without a params schema accepts any params.
std::string ServiceBroker::violation(const Json& schema, const Json& value) {
  if (schema.type() == Json::Type::boolean) return schema.boolean() ? "" : "nothing is allowed here";
  if (!schema.is_object()) return "";
  if (schema.has("type")) {
    const Json& type = schema["type"];
    bool fits = false;
    if (type.type() == Json::Type::string) fits = has_type(value, type.str());
    // For a single type name, items() is empty and this loop adds nothing.
    for (const Json& one : type.items()) fits = fits || has_type(value, one.str());
    if (!fits) return "expected " + type.raw() + ", got " + value.raw();
  }
  if (schema.has("const") && !same(schema["const"], value)) return "expected " + schema["const"].raw();
  if (schema.has("enum")) {
    bool found = false;
    for (const Json& one : schema["enum"].items()) found = found || same(one, value);
    if (!found) return "expected one of " + schema["enum"].raw();
  }
  if (schema.has("anyOf")) {
    bool any = false;
    for (const Json& one : schema["anyOf"].items()) any = any || violation(one, value).empty();
    if (!any) return "fits none of " + schema["anyOf"].raw();
  }
  if (value.type() == Json::Type::string) {
    if (schema.has("minLength") && length_of(value) < static_cast<std::size_t>(schema["minLength"].integer()))
      return "too short";
    if (schema.has("maxLength") && length_of(value) > static_cast<std::size_t>(schema["maxLength"].integer()))
      return "too long";
  }
  if (value.type() == Json::Type::number) {
    if (schema.has("minimum") && value.number() < schema["minimum"].number()) return "below the minimum";
    if (schema.has("maximum") && value.number() > schema["maximum"].number()) return "above the maximum";
  }
  if (value.type() == Json::Type::array) {
    if (schema.has("minItems") && value.size() < static_cast<std::size_t>(schema["minItems"].integer()))
      return "too few items";
    if (schema.has("maxItems") && value.size() > static_cast<std::size_t>(schema["maxItems"].integer()))
      return "too many items";
    // Without prefixItems the prefix is 0. Items past the prefix are checked against "items" only
    // when that keyword exists, and failures are prefixed, as in "item 2: too long".
    std::size_t prefix = schema["prefixItems"].size();
    for (std::size_t i = 0; i < value.size(); ++i) {
      const Json& item_schema = i < prefix ? schema["prefixItems"][i] : schema["items"];
      if (!schema.has("items") && i >= prefix) break;
      if (auto fault = violation(item_schema, value[i]); !fault.empty()) {
        std::string at = "item ";
        at += std::to_string(i);
        at += ": ";
        return at + fault;
      }
    }
  }
  if (value.is_object()) {
    for (const Json& key : schema["required"].items()) {
      if (!value.has(key.str())) return "missing " + key.str();
    }
    for (const auto& [key, member] : value.members()) {
      // Listed properties use their own schema. Other members use additionalProperties when it
      // exists, and otherwise go unchecked.
      if (schema["properties"].has(key)) {
        if (auto fault = violation(schema["properties"][key], member); !fault.empty()) return key + ": " + fault;
      } else if (schema.has("additionalProperties")) {
        if (auto fault = violation(schema["additionalProperties"], member); !fault.empty()) return key + ": " + fault;
      }
    }
  }
  return "";
}

ServiceBroker::ServiceBroker(TestHost& host, std::vector<std::string> plugins)
    : host_(host), plugins_(std::move(plugins)) {}

// Takes and removes the first stored log from plugin that starts with prefix. While none is
// stored, it keeps handling the host's next frame.
std::string ServiceBroker::until_log(std::string_view plugin, std::string_view prefix) {
  for (;;) {
    for (std::size_t i = 0; i < logs_.size(); ++i) {
      if (logs_[i].first == plugin && logs_[i].second.starts_with(prefix)) {
        std::string line = logs_[i].second;
        logs_.erase(logs_.begin() + static_cast<std::ptrdiff_t>(i));
        return line;
      }
    }
    handle(host_.next());
  }
}

bool ServiceBroker::has_log(std::string_view plugin, std::string_view prefix) const {
  for (const auto& [from, line] : logs_) {
    if (from == plugin && line.starts_with(prefix)) return true;
  }
  return false;
}

bool ServiceBroker::handle(const Frame& frame) {
  if (!frame.is_plugin_message()) return false;
  const std::string plugin = frame.json["plugin"].str();
  const Json& message = frame.message();
  // Following JSON-RPC, a message without a method is an answer. With a non-null id it is a
  // request, otherwise a notification.
  if (!message.has("method")) {
    on_answer(plugin, message);
  } else if (message.has("id") && !message["id"].is_null()) {
    on_request(plugin, message);
  } else {
    on_notification(plugin, message);
  }
  return true;
}

void ServiceBroker::host_error(std::string_view plugin, std::string_view id, std::string_view tag,
                               std::string_view message) {
  // The id is inserted as raw JSON, so 5 and "x" are echoed as they came; the tag goes in
  // data._tag beside the message.
  host_.send(plugin, R"({"jsonrpc":"2.0","id":)" + std::string(id) + R"(,"error":{"code":-32010,"message":)" +
                         quoted(message) + R"(,"data":{"_tag":)" + quoted(tag) + R"(,"message":)" + quoted(message) +
                         "}}}");
}

void ServiceBroker::on_request(const std::string& plugin, const Json& message) {
  const std::string method = message["method"].str();
  const Json& params = message["params"];
  if (method == "host/services.provide") {
    const std::string name = params["name"].str();
    // Providing a name again replaces the earlier entry. Every other configured plugin is told it
    // is available, with the provider's version text copied unchanged.
    services_[name] = Service{plugin, params["access"], params["methods"], params["events"]};
    host_.respond(plugin, message["id"], "{}");
    for (const std::string& other : plugins_) {
      if (other == plugin) continue;
      host_.notify(other, "services/available",
                   R"({"name":)" + quoted(name) + R"(,"available":true,"version":)" + params["version"].raw() + "}");
    }
  } else if (method == "host/services.call") {
    call(plugin, message);
  } else {
    // host/events.subscribe and whatever else a plugin asks: an empty answer.
    host_.respond(plugin, message["id"], "{}");
  }
}

void ServiceBroker::call(const std::string& plugin, const Json& message) {
  // Kept as raw JSON text so the answer echoes it exactly and by_consumer_ can key on it.
  const std::string id = message["id"].raw();
  const Json& params = message["params"];
  // A missing or non-string name or method becomes empty; an unfound name is answered
  // ServiceUnavailable.
  const std::string name = params["name"].type() == Json::Type::string ? params["name"].str() : "";
  const std::string method = params["method"].type() == Json::Type::string ? params["method"].str() : "";
  auto found = services_.find(name);
  if (found == services_.end()) return host_error(plugin, id, "ServiceUnavailable", "no provider of " + name + " runs");
  const Service& service = found->second;
  // The access value "any" admits every plugin, and an array admits the names it lists; anything
  // else admits none.
  bool allowed = service.access.type() == Json::Type::string && service.access.str() == "any";
  for (const Json& one : service.access.items()) allowed = allowed || one.str() == plugin;
  if (!allowed) return host_error(plugin, id, "NotAllowed", plugin + " may not call " + name);
  // An unknown method gets the plain JSON-RPC -32601 error, not a tagged host error.
  if (!service.methods.has(method)) {
    host_.send(plugin, R"({"jsonrpc":"2.0","id":)" + id + R"(,"error":{"code":-32601,"message":)" +
                           quoted("the service " + name + " does not answer " + method) + "}}");
    return;
  }
  if (auto fault = violation(service.methods[method]["params"], params["params"]); !fault.empty())
    return host_error(plugin, id, "InvalidParams", name + "." + method + ": " + fault);
  // The broker numbers forwarded calls itself, so ids from different consumers cannot collide at
  // the provider. Keying forwarded_ by provider means only that provider's answer matches.
  const std::int64_t forwarded_id = next_id_++;
  forwarded_[{service.provider, forwarded_id}] = Forwarded{plugin, id, name, method};
  by_consumer_[{plugin, id}] = forwarded_id;
  host_.send(service.provider, R"({"jsonrpc":"2.0","id":)" + std::to_string(forwarded_id) +
                                   R"(,"method":"services/call","params":{"name":)" + quoted(name) + R"(,"method":)" +
                                   quoted(method) + R"(,"params":)" + params["params"].raw() +
                                   R"(,"caller":{"plugin":)" + quoted(plugin) + R"(,"id":)" + quoted("test." + plugin) +
                                   "}}}");
}

void ServiceBroker::on_answer(const std::string& plugin, const Json& message) {
  // Non-numeric or unknown ids cannot be calls this broker forwarded, so they are ignored.
  if (message["id"].type() != Json::Type::number) return;
  auto found = forwarded_.find({plugin, message["id"].integer()});
  if (found == forwarded_.end()) return;
  Forwarded call = found->second;
  forwarded_.erase(found);
  by_consumer_.erase({call.consumer, call.consumer_id});
  // The consumer of a cancelled call hears nothing more; the late answer is only counted.
  if (call.cancelled) {
    ++late_answers_dropped_;
    return;
  }
  auto service = services_.find(call.name);
  // If the service is no longer registered, the answer is relayed without a contract check.
  const Json* contract = service == services_.end() ? nullptr : &service->second.methods[call.method];
  const std::string head = R"({"jsonrpc":"2.0","id":)" + call.consumer_id;
  if (message.has("error")) {
    const Json& error = message["error"];
    // Only a -32010 host error must match one of the method's declared error schemas by its data.
    // With no errors listed, nothing matches and the consumer gets ContractViolation. Other codes
    // pass through.
    if (contract != nullptr && error["code"].raw() == "-32010") {
      bool declared = false;
      for (const Json& schema : (*contract)["errors"].items())
        declared = declared || violation(schema, error["data"]).empty();
      if (!declared) {
        return host_error(call.consumer, call.consumer_id, "ContractViolation",
                          call.name + "." + call.method + " failed with an undeclared error");
      }
    }
    host_.send(call.consumer, head + R"(,"error":)" + error.raw() + "}");
    return;
  }
  if (contract != nullptr) {
    if (auto fault = violation((*contract)["result"], message["result"]); !fault.empty())
      return host_error(call.consumer, call.consumer_id, "ContractViolation",
                        call.name + "." + call.method + " answered outside its contract: " + fault);
  }
  host_.send(call.consumer, head + R"(,"result":)" + message["result"].raw() + "}");
}

void ServiceBroker::on_notification(const std::string& plugin, const Json& message) {
  const std::string method = message["method"].str();
  const Json& params = message["params"];
  if (method == "host/log") {
    logs_.emplace_back(plugin, params["message"].str());
  } else if (method == "host/cancel") {
    // The consumer names its own raw id. The broker id found for it selects the forwarded entry,
    // which is marked so a repeated cancel is not forwarded again. The entry stays until the
    // answer arrives or the provider goes.
    auto found = by_consumer_.find({plugin, params["id"].raw()});
    if (found == by_consumer_.end()) return;
    for (auto& [key, call] : forwarded_) {
      if (key.second != found->second || call.cancelled) continue;
      call.cancelled = true;
      ++cancels_forwarded_;
      host_.notify(key.first, "services/cancel", R"({"id":)" + std::to_string(key.second) + "}");
    }
  } else if (method == "host/services.subscribe") {
    subscriptions_.emplace(plugin, params["name"].str(), params["event"].str());
  } else if (method == "host/services.unsubscribe") {
    auto found = subscriptions_.find({plugin, params["name"].str(), params["event"].str()});
    // Removes one matching subscription; an unknown one is ignored.
    if (found != subscriptions_.end()) subscriptions_.erase(found);
  } else if (method == "host/services.emit") {
    auto service = services_.find(params["name"].str());
    // Only the registered provider may emit. An undeclared event has a null schema, which allows
    // any payload, and a payload that fails its schema is dropped without a word.
    if (service == services_.end() || service->second.provider != plugin) return;
    const Json& schema = service->second.events[params["event"].str()];
    if (!violation(schema, params["payload"]).empty()) return;
    std::set<std::string> told;
    for (const auto& [consumer, name, event] : subscriptions_) {
      // told makes each consumer hear an event once even if it subscribed more than once; the
      // params go on unchanged.
      if (name != params["name"].str() || event != params["event"].str() || !told.insert(consumer).second) continue;
      host_.notify(consumer, "services/event", params.raw());
    }
  }
}

// Withdraws each service the plugin provided, announcing it unavailable to every other plugin.
// Each uncancelled call in flight to it fails with Interrupted, and both call maps are cleared of
// its entries.
void ServiceBroker::provider_gone(std::string_view plugin) {
  for (auto it = services_.begin(); it != services_.end();) {
    if (it->second.provider != plugin) {
      ++it;
      continue;
    }
    for (const std::string& other : plugins_) {
      if (other != plugin)
        host_.notify(other, "services/available", R"({"name":)" + quoted(it->first) + R"(,"available":false})");
    }
    it = services_.erase(it);
  }
  for (auto it = forwarded_.begin(); it != forwarded_.end();) {
    if (it->first.first != plugin) {
      ++it;
      continue;
    }
    if (!it->second.cancelled) {
      host_error(it->second.consumer, it->second.consumer_id, "Interrupted",
                 "the provider of " + it->second.name + " went away");
    }
    by_consumer_.erase({it->second.consumer, it->second.consumer_id});
    it = forwarded_.erase(it);
  }
}

}  // namespace quorvalent::testing
