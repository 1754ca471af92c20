#pragma once
// The host's side of services between plugins, for tests and benchmarks: on top of a TestHost it
// records what providers announce, checks each call's access and validates its params against
// the published JSON Schema before forwarding it to the provider, checks the provider's answer
// against the contract, forwards cancels, events and availability, and answers the consumer with
// the host's own service errors. It collects every "host/log" line so tests can wait for one.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/json.hpp"
#include "support/test_host.hpp"

namespace quorvalent::testing {

class ServiceBroker {
 public:
  // `plugins` are the names availability is announced to.
  ServiceBroker(TestHost& host, std::vector<std::string> plugins);

  // Handles frames until `plugin` logs a line that starts with `prefix`; gives the line.
  std::string until_log(std::string_view plugin, std::string_view prefix);
  // Whether `plugin` logged a line starting with `prefix` that no until_log took yet.
  bool has_log(std::string_view plugin, std::string_view prefix) const;
  // Handles one frame the process wrote; false when it was not a plugin message.
  bool handle(const Frame& frame);

  // The provider went away (the test unloaded it): consumers hear that its services are gone,
  // and its calls still out are answered "Interrupted".
  void provider_gone(std::string_view plugin);

  int cancels_forwarded() const { return cancels_forwarded_; }
  int late_answers_dropped() const { return late_answers_dropped_; }

  // The subset of JSON Schema 2020-12 that zod writes for plain data: type, properties,
  // required, additionalProperties, items, prefixItems, const, enum, the length and range
  // bounds, anyOf. Gives an empty text when `value` fits, else what does not.
  static std::string violation(const Json& schema, const Json& value);

 private:
  struct Service {
    std::string provider;
    Json access;
    Json methods;
    Json events;
  };
  struct Forwarded {
    std::string consumer;
    std::string consumer_id;  // the consumer's request id as raw JSON
    std::string name;
    std::string method;
    bool cancelled = false;
  };

  void on_request(const std::string& plugin, const Json& message);
  void on_notification(const std::string& plugin, const Json& message);
  void on_answer(const std::string& plugin, const Json& message);
  void call(const std::string& plugin, const Json& message);
  void host_error(std::string_view plugin, std::string_view id, std::string_view tag, std::string_view message);

  TestHost& host_;
  std::vector<std::string> plugins_;
  std::map<std::string, Service, std::less<>> services_;
  std::int64_t next_id_ = 1000000;                                       // ids of the requests forwarded to providers
  std::map<std::pair<std::string, std::int64_t>, Forwarded> forwarded_;  // (provider, id) -> call
  std::map<std::pair<std::string, std::string>, std::int64_t> by_consumer_;  // (consumer, id) -> id
  std::multiset<std::tuple<std::string, std::string, std::string>> subscriptions_;
  std::vector<std::pair<std::string, std::string>> logs_;  // plugin, message
  int cancels_forwarded_ = 0;
  int late_answers_dropped_ = 0;
};

// A JSON string literal of `text`.
std::string quoted(std::string_view text);

}  // namespace quorvalent::testing
