#include "platform/os_random.hpp"

#include <windows.h>
// windows.h first: bcrypt.h needs its types.
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>

#include "platform/windows/os_random_sources.hpp"

namespace quorvalent::platform {
namespace {

using ProcessPrngFunction = BOOL(WINAPI*)(PBYTE, SIZE_T);

ProcessPrngFunction process_prng() {
  static const ProcessPrngFunction function = [] {
    HMODULE module = LoadLibraryExW(L"bcryptprimitives.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return ProcessPrngFunction{};
    // Through void (*)(): the one function type every other may be cast from without a warning.
    return reinterpret_cast<ProcessPrngFunction>(reinterpret_cast<void (*)()>(GetProcAddress(module, "ProcessPrng")));
  }();
  return function;
}

}  // namespace

bool has_process_prng() { return process_prng() != nullptr; }

Result<void> fill_with_process_prng(std::span<std::uint8_t> out) {
  ProcessPrngFunction function = process_prng();
  if (function == nullptr) return fail("bcryptprimitives has no ProcessPrng");
  // ProcessPrng never fails; it is documented to return TRUE always.
  function(out.data(), out.size());
  return {};
}

Result<void> fill_with_bcrypt(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const auto size = static_cast<ULONG>(std::min<std::size_t>(out.size() - filled, ULONG{1} << 30));
    const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + filled, size, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (status < 0) {
      char text[64];
      std::snprintf(text, sizeof text, "BCryptGenRandom failed with status 0x%08lx",
                    static_cast<unsigned long>(status));
      return fail(text);
    }
    filled += size;
  }
  return {};
}

Result<void> fill_os_random(std::span<std::uint8_t> out) {
  // ProcessPrng is the system's own generator; systems without it (older ones, and Wine 8) still
  // have BCryptGenRandom.
  if (has_process_prng()) return fill_with_process_prng(out);
  return fill_with_bcrypt(out);
}

}  // namespace quorvalent::platform
