#include "channel/limits_record.hpp"

#include "json/record_fields.hpp"

namespace quorvalent::channel {

Result<Limits> read_limits(json::Value& object) {
  if (object.kind() != json::Kind::object) return object.invalid_type("an object");
  Limits limits;
  json::RecordFields fields(object);
  std::size_t close = 0;
  QPH_TRY_ASSIGN(close, object.members([&](const json::Key& key, json::Value& value) -> Result<void> {
    bool match = false;
    QPH_TRY_ASSIGN(match, fields.is(key, "memoryMb"));
    if (match) QPH_TRY_ASSIGN(limits.memory_mb, value.unsigned_integer());
    QPH_TRY_ASSIGN(match, fields.is(key, "busyMs"));
    if (match) QPH_TRY_ASSIGN(limits.busy_ms, value.unsigned_integer());
    return {};
  }));
  if (auto complete = fields.require({"memoryMb", "busyMs"}, close); !complete) return Failure{complete.error()};
  return limits;
}

}  // namespace quorvalent::channel
