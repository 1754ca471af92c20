// The operating system's random generator, and on Windows each of its two sources.
#include "platform/os_random.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#ifdef _WIN32
#include "platform/windows/os_random_sources.hpp"
#endif

namespace quorvalent::platform {
namespace {

using Fill = std::function<Result<void>(std::span<std::uint8_t>)>;

// Two draws of 32 bytes differ and are not all zero; a large draw fills every part of it.
void expect_random(const Fill& fill, const std::string& name) {
  std::array<std::uint8_t, 32> a{}, b{};
  ASSERT_TRUE(fill(a)) << name;
  ASSERT_TRUE(fill(b)) << name;
  EXPECT_NE(a, b) << name;
  EXPECT_NE(a, (std::array<std::uint8_t, 32>{})) << name;
  std::vector<std::uint8_t> large(1 << 20, 0);
  ASSERT_TRUE(fill(large)) << name;
  // Every 4 KiB stretch holds a non-zero byte: nothing was left unfilled.
  for (std::size_t at = 0; at < large.size(); at += 4096) {
    bool any = false;
    for (std::size_t i = at; i < at + 4096; ++i) any = any || large[i] != 0;
    EXPECT_TRUE(any) << name << " at " << at;
  }
  std::vector<std::uint8_t> none;
  EXPECT_TRUE(fill(none)) << name;
}

TEST(OsRandom, EverySourceGivesFreshBytes) {
  std::vector<std::pair<std::string, Fill>> sources{{"fill_os_random", fill_os_random}};
#ifdef _WIN32
  // Wine 8 has no ProcessPrng, recent Windows has both: each that exists here is tried.
  if (has_process_prng()) sources.emplace_back("ProcessPrng", fill_with_process_prng);
  sources.emplace_back("BCryptGenRandom", fill_with_bcrypt);
#endif
  for (const auto& [name, fill] : sources) expect_random(fill, name);
}

}  // namespace
}  // namespace quorvalent::platform
