#pragma once
// The two generators behind fill_os_random on Windows, each reachable alone so that both are
// tested wherever they exist.
#include <cstdint>
#include <span>

#include "common/result.hpp"

namespace quorvalent::platform {

// Whether bcryptprimitives.dll offers ProcessPrng here.
bool has_process_prng();
Result<void> fill_with_process_prng(std::span<std::uint8_t> out);
Result<void> fill_with_bcrypt(std::span<std::uint8_t> out);

}  // namespace quorvalent::platform
