#pragma once
#include "channel/frame.hpp"
#include "common/result.hpp"

namespace quorvalent::codemode {

// Runs one agent program: reads "run" and "result" frames, writes "call" frames and "done".
Result<void> run_code_mode(channel::ByteReader& input, channel::ByteWriter& output, bool sandboxed);

}  // namespace quorvalent::codemode
