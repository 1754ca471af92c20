// The diagnosing scanner: every fault family with its text and position, and agreement with the
// fast reader on what is valid.
#include "json/scanner.hpp"

#include <gtest/gtest.h>

#include <string>

#include "json/reader.hpp"

namespace quorvalent::json {
namespace {

std::string fault_text(std::string_view text) {
  auto fault = find_fault(text);
  return fault ? describe(text, *fault) : "valid";
}

TEST(Scanner, NamesTheFirstFaultAndWhereItIs) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n ", "EOF while parsing a value at line 2 column 1"},
      {"{", "EOF while parsing an object at line 1 column 1"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing an object at line 1 column 7"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"[1,", "EOF while parsing a value at line 1 column 3"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
      {"-", "EOF while parsing a number at line 1 column 1"},
      {"1.", "EOF while parsing a number at line 1 column 2"},
      {"tr", "EOF while parsing a value at line 1 column 2"},
      {"x", "expected value at line 1 column 1"},
      {"[1,\n  x]", "expected value at line 2 column 3"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}\f", "trailing characters at line 1 column 3"},
      {"1 2", "trailing characters at line 1 column 3"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[,1]", "expected value at line 1 column 2"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{\"a\":1,2:3}", "key must be a string at line 1 column 8"},
      {"tru ", "expected ident at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"[truex]", "expected `,` or `]` at line 1 column 6"},
      {"01", "invalid number at line 1 column 2"},
      {"-a", "invalid number at line 1 column 2"},
      {"1.e5", "invalid number at line 1 column 3"},
      {"1e+", "EOF while parsing a number at line 1 column 3"},
      {"[.5]", "expected value at line 1 column 2"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12g4\"", "invalid escape at line 1 column 6"},
      {"\"\xff\"", "invalid UTF-8 at line 1 column 2"},
      {"\"\xc0\x80\"", "invalid UTF-8 at line 1 column 2"},          // overlong
      {"\"\xed\xa0\x80\"", "invalid UTF-8 at line 1 column 2"},      // a surrogate
      {"\"\xf4\x90\x80\x80\"", "invalid UTF-8 at line 1 column 2"},  // above U+10FFFF
      {"\"\xe2\x82\"", "invalid UTF-8 at line 1 column 2"},          // cut short
      {"{\"a\":\n[1,\r\n2,,3]}", "expected value at line 3 column 3"},
  };
  for (const auto& c : cases) EXPECT_EQ(fault_text(c.text), c.expected) << c.text;
}

TEST(Scanner, AcceptsWhatTheGrammarAllows) {
  const std::string valid[] = {
      "0",
      "-0",
      "1.5e-3",
      "1E+2",
      "123456789012345678901234567890",
      "1e400",
      "\"\\ud800\"",
      "\"\\udc00x\"",
      "\"\\u0000\"",
      "\"\xf0\x9f\x98\x80\"",
      " \t\r\n[true,false,null,{},[]] \t\r\n",
      "{\"a\":{\"b\":[1,{\"c\":\"d\"}]}}",
      "\"\x7f\"",
  };
  for (const auto& text : valid) EXPECT_EQ(fault_text(text), "valid") << text;
}

TEST(Scanner, RefusesNestingBeyondTheLimitWithoutDeepRecursion) {
  auto nested = [](std::size_t depth, std::string_view inner) {
    return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
  };
  // A value may sit inside kMaxDepth - 1 containers.
  EXPECT_EQ(fault_text(nested(kMaxDepth - 1, "1")), "valid");
  EXPECT_EQ(fault_text(nested(kMaxDepth, "")), "valid");
  EXPECT_EQ(fault_text(nested(kMaxDepth, "1")),
            "recursion limit exceeded at line 1 column " + std::to_string(kMaxDepth + 1));
  EXPECT_EQ(fault_text(std::string(1'000'000, '[')),
            "recursion limit exceeded at line 1 column " + std::to_string(kMaxDepth + 1));

  // The fast reader draws the line at the same place.
  Reader reader;
  EXPECT_TRUE(reader.validate(nested(kMaxDepth - 1, "1")).ok());
  EXPECT_TRUE(reader.validate(nested(kMaxDepth, "")).ok());
  auto deep = reader.validate(nested(kMaxDepth, "1"));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column " + std::to_string(kMaxDepth + 1));
  std::string objects;
  for (std::size_t i = 0; i < kMaxDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kMaxDepth, '}');
  EXPECT_FALSE(reader.validate(objects).ok());
}

TEST(Position, CountsLinesAtLineFeedsAndColumnsInBytes) {
  EXPECT_EQ(position_of("", 0), (Position{1, 0}));
  EXPECT_EQ(position_of("ab", 1), (Position{1, 2}));
  EXPECT_EQ(position_of("ab", 2), (Position{1, 2}));
  EXPECT_EQ(position_of("a\nbc", 2), (Position{2, 1}));
  EXPECT_EQ(position_of("a\n", 2), (Position{2, 0}));
  EXPECT_EQ(position_of("a\r\nb", 3), (Position{2, 1}));
  EXPECT_EQ(position_of("\xc3\xa9x", 2), (Position{1, 3}));
}

}  // namespace
}  // namespace quorvalent::json
