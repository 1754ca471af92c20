/*
 * Linux versions of the raw stream calls: read_some retries only interrupted reads, and write_all
 * gathers both buffers into writev calls until every byte has gone.
 */
#include "platform/byte_stream.hpp"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvalent::platform {

Result<std::size_t> read_some(int descriptor, char* into, std::size_t size) {
  for (;;) {
    ssize_t got = ::read(descriptor, into, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno == EINTR) continue;
    return fail(std::strerror(errno));
  }
}

Result<void> write_all(int descriptor, std::string_view first, std::string_view second) {
  iovec parts[2] = {{const_cast<char*>(first.data()), first.size()}, {const_cast<char*>(second.data()), second.size()}};
  iovec* next = parts;
  int count = 2;
  while (count > 0) {
    // Empty buffers are skipped before writev, so two empty views return at once without any
    // system call.
    if (next->iov_len == 0) {
      ++next;
      --count;
      continue;
    }
    ssize_t wrote = ::writev(descriptor, next, count);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return fail(std::strerror(errno));
    }
    auto left = static_cast<std::size_t>(wrote);
    // A short write can end inside either buffer: with sizes 10 and 5 and 12 bytes written, the
    // first is dropped, leaving 2 to skip in the second.
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
  return {};
}

}  // namespace quorvalent::platform
