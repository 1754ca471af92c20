#pragma once
// Seeding the random source of a load: a key given as hex text, or fresh bytes from the system.
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "runtime/natives/chacha20.hpp"

namespace quorvalent::runtime {

// 64 hexadecimal digits (either case), two per key byte, the first of a pair the high four
// bits. Fails with "the random seed is not 32 bytes of hex" for any other length and "the random
// seed is not hex" for a pair that is not two hex digits.
Result<ChaCha20Key> parse_seed(std::string_view seed);

// A fresh generator for a load: from the seed when there is one, else keyed by 32 bytes of the
// operating system's randomness.
Result<ChaCha20Generator> random_source_for_seed(std::optional<std::string_view> seed);

}  // namespace quorvalent::runtime
