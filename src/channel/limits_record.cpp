/*
 * Decodes a limits object through a field table: json::read_record applies each entry, reading
 * "memoryMb" and "busyMs" as unsigned numbers into a Limits.
 */
#include "channel/limits_record.hpp"

#include "json/record_fields.hpp"

namespace quorvalent::channel {
namespace {

const json::Field<Limits> kLimitsFields[] = {
    {"memoryMb", json::required, json::into<&Limits::memory_mb, json::read_unsigned>},
    {"busyMs", json::required, json::into<&Limits::busy_ms, json::read_unsigned>},
};

}  // namespace

Result<Limits> read_limits(json::Value& object) { return json::read_record(object, kLimitsFields); }

}  // namespace quorvalent::channel
