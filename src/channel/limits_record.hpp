#pragma once
// The "limits" record that load frames and code mode's run frame both carry.
#include "channel/records.hpp"
#include "common/result.hpp"
#include "json/reader.hpp"

namespace quorvalent::channel {

// Decodes a `Limits` object: "memoryMb" and "busyMs", both required, each at most once.
Result<Limits> read_limits(json::Value& object);

}  // namespace quorvalent::channel
