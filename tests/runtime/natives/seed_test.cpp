/*
 * Checks that parse_seed reads 64 hex digits into a ChaCha20 key and refuses other lengths and
 * non-hex text with two fixed messages. It also checks that random_source_for_seed builds
 * repeatable generators from a seed and differing ones without a seed. The generator tests compare
 * sources by the first 64 bytes each one fills.
 */
#include "runtime/natives/seed.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvalent::runtime {
namespace {

TEST(ParseSeed, ReadsPairsHighDigitFirstInEitherCase) {
  const std::string lower = "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";
  const std::string upper = "000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F";
  const std::string mixed = "000102030405060708090a0B0c0D0e0F101112131415161718191A1b1C1d1E1f";
  ChaCha20Key expected;
  for (std::size_t i = 0; i < expected.size(); ++i) expected[i] = static_cast<std::uint8_t>(i);
  for (const std::string& seed : {lower, upper, mixed}) {
    Result<ChaCha20Key> key = parse_seed(seed);
    ASSERT_TRUE(key.ok()) << seed;
    EXPECT_EQ(*key, expected);
  }
  Result<ChaCha20Key> high = parse_seed(std::string(64, 'f'));
  ASSERT_TRUE(high.ok());
  EXPECT_EQ((*high)[31], 0xFF);
  // A leading "f0" fixes the nibble order: reading the high digit first gives 0xF0, where the
  // reverse reading would give 0x0F.
  Result<ChaCha20Key> order = parse_seed("f0" + std::string(62, '0'));
  ASSERT_TRUE(order.ok());
  EXPECT_EQ((*order)[0], 0xF0);
}

TEST(ParseSeed, RefusesOtherLengthsAndNonHex) {
  struct Case {
    std::string seed;
    std::string reason;
  };
  // Length is checked before content. So 32 'a's are valid hex but too short, and they fail on
  // length. Each not-hex case is exactly 64 bytes long, whether it holds a prefix, a space, a sign
  // or a two-byte character.
  const Case cases[] = {
      {"", "the random seed is not 32 bytes of hex"},
      {std::string(63, 'a'), "the random seed is not 32 bytes of hex"},
      {std::string(65, 'a'), "the random seed is not 32 bytes of hex"},
      {std::string(32, 'a'), "the random seed is not 32 bytes of hex"},
      {std::string(63, '0') + "g", "the random seed is not hex"},
      {"0x" + std::string(62, '0'), "the random seed is not hex"},
      {" " + std::string(63, '0'), "the random seed is not hex"},
      {std::string(62, '0') + "-1", "the random seed is not hex"},
      {std::string(62, '0') + "\xC3\xA9", "the random seed is not hex"},
  };
  for (const Case& c : cases) {
    Result<ChaCha20Key> key = parse_seed(c.seed);
    ASSERT_FALSE(key.ok()) << c.seed;
    EXPECT_EQ(key.error(), c.reason) << c.seed;
  }
}

// Sixty-four bytes are enough to tell two keystreams apart.
std::vector<std::uint8_t> first_bytes(ChaCha20Generator& generator) {
  std::vector<std::uint8_t> bytes(64);
  generator.fill(bytes);
  return bytes;
}

TEST(RandomSourceForSeed, SeededSourcesRepeatAndUnseededOnesDiffer) {
  const std::string seed(64, '0');
  Result<ChaCha20Generator> a = random_source_for_seed(seed);
  Result<ChaCha20Generator> b = random_source_for_seed(seed);
  ASSERT_TRUE(a.ok() && b.ok());
  const std::vector<std::uint8_t> from_seed = first_bytes(*a);
  EXPECT_EQ(from_seed, first_bytes(*b));
  // Ties parsing to the cipher: the seed of 64 '0' digits must produce the same bytes as a
  // generator built straight from a value-initialized key.
  ChaCha20Generator zero_key(ChaCha20Key{});
  EXPECT_EQ(from_seed, first_bytes(zero_key));

  Result<ChaCha20Generator> refused = random_source_for_seed(std::string_view("abc"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the random seed is not 32 bytes of hex");

  // Keys from the system: two 256-bit keys colliding would mean it gave no randomness at all.
  Result<ChaCha20Generator> x = random_source_for_seed(std::nullopt);
  Result<ChaCha20Generator> y = random_source_for_seed(std::nullopt);
  ASSERT_TRUE(x.ok() && y.ok());
  EXPECT_NE(first_bytes(*x), first_bytes(*y));
}

}  // namespace
}  // namespace quorvalent::runtime
