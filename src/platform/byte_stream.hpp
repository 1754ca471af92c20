#pragma once
// The process's byte streams (standard input and output, pipes), read and written as raw bytes:
// nothing is translated on the way, so frames pass unchanged.
#include <cstddef>
#include <string_view>

#include "common/result.hpp"

namespace quorvalent::platform {

// Reads at most `size` bytes; gives 0 at the end of the stream. Interrupted reads are retried.
Result<std::size_t> read_some(int descriptor, char* into, std::size_t size);

// Writes `first` and then `second` completely, retrying interrupted and short writes.
Result<void> write_all(int descriptor, std::string_view first, std::string_view second);

}  // namespace quorvalent::platform
