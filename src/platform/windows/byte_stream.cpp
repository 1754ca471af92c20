#include "platform/byte_stream.hpp"

#include <io.h>
#include <windows.h>

#include <algorithm>

#include "platform/windows/system_error.hpp"

namespace quorvalent::platform {
namespace {

// Frames go straight to the stream's handle, past the C library and its text mode, so no byte
// is ever translated.
HANDLE handle_of(int descriptor) { return reinterpret_cast<HANDLE>(_get_osfhandle(descriptor)); }

// One call moves at most this much; larger requests loop.
constexpr std::size_t kLargestCall = std::size_t{1} << 30;

Result<void> write_completely(HANDLE handle, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD wrote = 0;
    const auto size = static_cast<DWORD>(std::min(bytes.size(), kLargestCall));
    if (!WriteFile(handle, bytes.data(), size, &wrote, nullptr)) return fail(system_error_text(GetLastError()));
    bytes.remove_prefix(wrote);
  }
  return {};
}

}  // namespace

Result<std::size_t> read_some(int descriptor, char* into, std::size_t size) {
  const HANDLE handle = handle_of(descriptor);
  if (handle == INVALID_HANDLE_VALUE) return fail("the stream is not open");
  DWORD got = 0;
  if (!ReadFile(handle, into, static_cast<DWORD>(std::min(size, kLargestCall)), &got, nullptr)) {
    const DWORD error = GetLastError();
    // A pipe whose writer closed its end reports that, not a read of nothing: it is the end.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return std::size_t{0};
    return fail(system_error_text(error));
  }
  return static_cast<std::size_t>(got);
}

Result<void> write_all(int descriptor, std::string_view first, std::string_view second) {
  const HANDLE handle = handle_of(descriptor);
  if (handle == INVALID_HANDLE_VALUE) return fail("the stream is not open");
  if (auto wrote = write_completely(handle, first); !wrote) return wrote;
  return write_completely(handle, second);
}

}  // namespace quorvalent::platform
