#pragma once
// The operating system's cryptographically secure random generator.
#include <cstdint>
#include <span>

#include "common/result.hpp"

namespace quorvalent::platform {

// Fills every byte of `out`, or fails with the system's description of why it could not.
Result<void> fill_os_random(std::span<std::uint8_t> out);

}  // namespace quorvalent::platform
