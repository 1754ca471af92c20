#include "runtime/natives/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvalent::runtime {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

TEST(Base64Encode, PadsToGroupsOfFourWithoutLineBreaks) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  const Case cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF", 3), "+/+/"},  // the two symbols past the letters and digits
      {std::string("\0\0\0\0", 4), "AAAAAA=="},
  };
  for (const Case& c : cases) EXPECT_EQ(base64_encode(bytes_of(c.bytes)), c.text) << c.text;

  // Long input stays on one line.
  const std::string text = base64_encode(std::vector<std::uint8_t>(300, 0xAB));
  EXPECT_EQ(text.size(), 400u);
  EXPECT_EQ(text.find('\n'), std::string::npos);
}

TEST(Base64Decode, AcceptsPaddedAndUnpaddedText) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QQ", "A"},
      {"QUI=", "AB"},
      {"QUI", "AB"},
      {"QUJD", "ABC"},
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYmE", "fooba"},
      {"Zm9vYg==", "foob"},
      {"+/+/", std::string("\xFB\xFF\xBF", 3)},
  };
  for (const Case& c : cases) {
    Result<std::vector<std::uint8_t>> decoded = base64_decode(c.text);
    ASSERT_TRUE(decoded.ok()) << c.text << ": " << decoded.error();
    EXPECT_EQ(*decoded, bytes_of(c.bytes)) << c.text;
    // The one-pass reading into a buffer of its own agrees.
    ASSERT_EQ(base64_decoded_size(c.text), c.bytes.size()) << c.text;
    std::vector<std::uint8_t> into(c.bytes.size());
    EXPECT_TRUE(base64_decode_into(c.text, into)) << c.text;
    EXPECT_EQ(into, bytes_of(c.bytes)) << c.text;
  }
}

TEST(Base64Decode, RoundTripsEveryByteAndLength) {
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<std::uint8_t>(i * 7 + 3));
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::span<const std::uint8_t> part(bytes.data(), length);
    Result<std::vector<std::uint8_t>> decoded = base64_decode(base64_encode(part));
    ASSERT_TRUE(decoded.ok()) << length;
    EXPECT_TRUE(std::equal(decoded->begin(), decoded->end(), part.begin(), part.end())) << length;
  }
}

TEST(Base64Decode, NamesWhatIsWrong) {
  struct Case {
    std::string text;
    std::string reason;
  };
  const Case cases[] = {
      // Characters outside the alphabet, reported at the first one.
      {"QQ!=", "Invalid symbol 33, offset 2."},
      {"Q Q=", "Invalid symbol 32, offset 1."},
      {"QUJD\n", "Invalid symbol 10, offset 4."},
      {"QU-_", "Invalid symbol 45, offset 2."},  // the URL-safe alphabet is not this one
      {"QUJD\xC3\xA9", "Invalid symbol 195, offset 4."},
      {"!\n", "Invalid symbol 33, offset 0."},
      // An "=" where padding cannot be is a misplaced symbol.
      {"=", "Invalid symbol 61, offset 0."},
      {"====", "Invalid symbol 61, offset 0."},
      {"Q===", "Invalid symbol 61, offset 1."},
      {"A=", "Invalid symbol 61, offset 1."},
      {"QQ=A", "Invalid symbol 61, offset 2."},
      {"QQ==QUJD", "Invalid symbol 61, offset 2."},
      {"QUI==", "Invalid symbol 61, offset 3."},
      {"QUJD=", "Invalid symbol 61, offset 4."},
      {"QQ===", "Invalid symbol 61, offset 2."},
      {"QQ=\n", "Invalid symbol 61, offset 2."},
      // Padding that starts in the right place but does not complete the group.
      {"QQ=", "Invalid padding"},
      {"QUJDQQ=", "Invalid padding"},
      // One symbol left over cannot carry a byte.
      {"A", "Invalid input length: 1"},
      {"QUJDQ", "Invalid input length: 5"},
      // Bits beyond the data in the last symbol: "QR" would be 'A' with a stray bit.
      {"QR", "Invalid last symbol 82, offset 1."},
      {"QR==", "Invalid last symbol 82, offset 1."},
      {"QUJ", "Invalid last symbol 74, offset 2."},
      {"QUJ=", "Invalid last symbol 74, offset 2."},
      {"QUJDQUJ", "Invalid last symbol 74, offset 6."},
      {"//", "Invalid last symbol 47, offset 1."},
  };
  for (const Case& c : cases) {
    Result<std::vector<std::uint8_t>> decoded = base64_decode(c.text);
    ASSERT_FALSE(decoded.ok()) << c.text;
    EXPECT_EQ(decoded.error(), c.reason) << c.text;
    const auto size = base64_decoded_size(c.text);
    std::vector<std::uint8_t> into(size.value_or(0));
    EXPECT_FALSE(size && base64_decode_into(c.text, into)) << c.text;
  }
}

}  // namespace
}  // namespace quorvalent::runtime
