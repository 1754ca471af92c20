/*
 * Tests utf8_decode in its fatal and replace modes, and tests utf16_to_utf8. Well-formed input
 * must come back byte for byte in both modes. Each malformed case must decode under replace to a
 * fixed run of replacement characters, and must fail under fatal with one fixed message. UTF-16
 * conversion must join surrogate pairs and replace each unpaired surrogate.
 */
#include "runtime/natives/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvalent::runtime {
namespace {

// Reinterprets the string's bytes as unsigned without copying, so the span is valid only while the
// string lives.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The UTF-8 form of U+FFFD, joined into expected strings by literal concatenation.
#define FFFD "\xEF\xBF\xBD"

TEST(Utf8Decode, KeepsWellFormedTextAsItIs) {
  const std::string texts[] = {
      "",
      "plain ascii",
      std::string("nul \0 inside", 12),
      "\xEF\xBB\xBF"
      "starts with a byte order mark",
      "\xC2\x80 \xDF\xBF \xE0\xA0\x80 \xED\x9F\xBF \xEE\x80\x80 \xEF\xBF\xBF \xF0\x90\x80\x80 \xF4\x8F\xBF\xBF",
  };
  for (const std::string& text : texts) {
    for (Utf8Errors errors : {Utf8Errors::fatal, Utf8Errors::replace}) {
      Result<std::string> decoded = utf8_decode(bytes_of(text), errors);
      ASSERT_TRUE(decoded.ok()) << text;
      EXPECT_EQ(*decoded, text);
    }
  }
}

TEST(Utf8Decode, ReplacesEachMaximalSubpart) {
  struct Case {
    std::string bytes;
    std::string text;
  };
  // Replacement goes by maximal subparts. A truncated prefix that could still have been valid
  // becomes one replacement. A byte that cannot start or continue a valid sequence where it stands
  // gets one of its own, which is why overlong, surrogate and out-of-range forms give one
  // replacement per byte.
  const Case cases[] = {
      {"\xC3\x28", FFFD "("},
      {"\x80", FFFD},
      {"\xBF\x80", FFFD FFFD},  // lone continuation bytes, one each
      {"\xC0\xAF", FFFD FFFD},  // overlong lead bytes never start a sequence
      {"\xC1\xBF", FFFD FFFD},
      {"\xE0\x80\x80", FFFD FFFD FFFD},  // overlong three-byte form
      {"\xE0\xA0", FFFD},                // truncated at the end: one replacement
      {"\xE0\xA0"
       "A",
       FFFD "A"},
      {"\xED\xA0\x80", FFFD FFFD FFFD},           // a surrogate
      {"\xF0\x80\x80\x80", FFFD FFFD FFFD FFFD},  // overlong four-byte form
      {"\xF0\x90\x80", FFFD},
      {"\xF0\x90\x80"
       "\xF0\x90\x80\x80",
       FFFD "\xF0\x90\x80\x80"},
      {"\xF4\x90\x80\x80", FFFD FFFD FFFD FFFD},  // above U+10FFFF
      {"\xF5\x80", FFFD FFFD},
      {"\xFE\xFF", FFFD FFFD},
      // The example of the Unicode Standard's replacement practice.
      {"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64", "a" FFFD FFFD FFFD "b" FFFD "c" FFFD FFFD "d"},
  };
  for (const Case& c : cases) {
    Result<std::string> replaced = utf8_decode(bytes_of(c.bytes), Utf8Errors::replace);
    ASSERT_TRUE(replaced.ok());
    EXPECT_EQ(*replaced, c.text) << testing::PrintToString(c.bytes);

    // Fatal mode refuses the whole input instead of returning the part before the fault.
    Result<std::string> fatal = utf8_decode(bytes_of(c.bytes), Utf8Errors::fatal);
    ASSERT_FALSE(fatal.ok()) << testing::PrintToString(c.bytes);
    EXPECT_EQ(fatal.error(), "The encoded data was not valid UTF-8");
  }
}

TEST(Utf16ToUtf8, EncodesPairsAndReplacesLoneSurrogates) {
  struct Case {
    std::u16string units;
    std::string text;
  };
  const Case cases[] = {
      {u"", ""},
      {u"abc", "abc"},
      {u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
      {u"\U0001F600", "\xF0\x9F\x98\x80"},
      {u"\uFEFFx", "\xEF\xBB\xBFx"},  // no byte order mark is added or removed
      {std::u16string{0xD83D}, FFFD},
      {std::u16string{0xDE00}, FFFD},
      {std::u16string{0xDE00, 0xD83D}, FFFD FFFD},  // reversed pair
      {std::u16string{0xD83D, 'x', 0xD83D, 0xDE00}, FFFD "x\xF0\x9F\x98\x80"},
      {std::u16string{0xD83D, 0xD83D, 0xDE00}, FFFD "\xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(utf16_to_utf8(c.units), c.text) << c.text;
}

}  // namespace
}  // namespace quorvalent::runtime
