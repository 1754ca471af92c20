#pragma once
// The frames code mode writes after Hello: one "call" per tool call, then "done" once, last.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "json/reader.hpp"

namespace quorvalent::codemode {

// {"call":{"id":I,"tool":T,"input":X}}; `input` must be JSON text and is inserted unchanged.
std::string call_body(std::uint64_t id, std::uint64_t tool, std::string_view input);

// The program's end as the glue reports it ({"value":V,"error":E or null,"logs":[...],
// "dropped":D}) turned into the done frame's body, "error" left out when it is null. A failure
// is the JSON reader's description of what is wrong with the text.
Result<std::string> done_body_from_state(json::Reader& reader, std::string_view state);

// The done frame of a program stopped by a failure: value null, the failure's text as error, no
// logs.
std::string failure_done_body(std::string_view error);

}  // namespace quorvalent::codemode
