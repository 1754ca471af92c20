/*
 * Turns a load's optional seed into a keyed ChaCha20 generator. parse_seed decodes 64 hex digits
 * into the 32-byte key; random_source_for_seed uses that key, or fills one from the operating
 * system when no seed is given.
 */
#include "runtime/natives/seed.hpp"

#include "platform/os_random.hpp"

namespace quorvalent::runtime {
namespace {

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Result<ChaCha20Key> parse_seed(std::string_view seed) {
  ChaCha20Key key;
  if (seed.size() != key.size() * 2) return fail("the random seed is not 32 bytes of hex");
  for (std::size_t i = 0; i < key.size(); ++i) {
    const int high = hex_digit_value(seed[2 * i]);
    const int low = hex_digit_value(seed[2 * i + 1]);
    if (high < 0 || low < 0) return fail("the random seed is not hex");
    // For example, the pair "a7" gives 10 << 4 | 7 = 167.
    key[i] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return key;
}

Result<ChaCha20Generator> random_source_for_seed(std::optional<std::string_view> seed) {
  // A seed that does not parse is an error; there is no fallback to system randomness.
  if (seed) {
    Result<ChaCha20Key> key = parse_seed(*seed);
    if (!key) return fail(key.error());
    return ChaCha20Generator(*key);
  }
  ChaCha20Key key;
  if (Result<void> filled = platform::fill_os_random(key); !filled) return fail(filled.error());
  return ChaCha20Generator(key);
}

}  // namespace quorvalent::runtime
