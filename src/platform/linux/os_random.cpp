#include "platform/os_random.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace quorvalent::platform {

Result<void> fill_os_random(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    // Large requests may come back short, and a signal may interrupt the wait for the pool to
    // be initialised at boot: both simply ask again for the rest.
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return fail(std::string("getrandom failed: ") + std::strerror(errno));
    }
    filled += static_cast<std::size_t>(got);
  }
  return {};
}

}  // namespace quorvalent::platform
