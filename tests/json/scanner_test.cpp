// The JSON checker: every fault family with its text and position, what the grammar allows and
// refuses, and its two depth rules (agreeing with the fast reader on the one for texts it reads).
#include "json/scanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "json/reader.hpp"

namespace quorvalent::json {
namespace {

// Gives the described first fault of a text, or "valid" when find_fault finds none.
std::string fault_text(std::string_view text) {
  auto fault = find_fault(text);
  return fault ? describe(text, *fault) : "valid";
}

TEST(Scanner, NamesTheFirstFaultAndWhereItIs) {
  // Each case pairs a text with its exact message and place. End-of-input faults land on the last
  // byte, so "{\"a\"" is reported at column 4 and the empty text at column 0.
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
  // Numbers of any length or exponent, lone surrogate escapes and duplicate names all pass as
  // grammar here. Whether they can be decoded is left to the reader.
  const std::string valid[] = {
      "0",
      "-0",
      "-12",
      "1.5",
      "1.5e-3",
      "1E+2",
      "-0.0e0",
      "123456789012345678901234567890",
      "1e400",
      "true",
      "\"\"",
      "\"\\ud800\"",
      "\"\\udc00x\"",
      "\"\\u0000\"",
      "\"\xf0\x9f\x98\x80\"",
      "\"multi-byte: \xC3\xA9 \xE2\x82\xAC \xF4\x8F\xBF\xBF\"",
      "\"\x7f\"",
      R"("escapes \" \\ \/ \b \f \n \r \t \u0041 \u00e9 \uD83D\uDE00")",
      "\"a string longer than eight bytes, to go through the fast path of the string scan\"",
      " \t\r\n[true,false,null,{},[]] \t\r\n",
      " [ ] ",
      "{\"a\":{\"b\":[1,{\"c\":\"d\"}]}}",
      R"([ 1 , [ 2 , { "a" : [ ] } ] , { } ])",
      R"({"jsonrpc":"2.0","id":1,"method":"ui/patch","params":{"ops":[1,2.5,"x",true,false,null,{}]}})",
      R"({"a":1,"a":2})",  // duplicate names are JSON, just unwise
  };
  // Both checkers must agree on each text: find_fault, which has a depth rule, and is_one_value,
  // which has none.
  for (const auto& text : valid) {
    EXPECT_EQ(fault_text(text), "valid") << text;
    EXPECT_TRUE(is_one_value(text)) << text;
  }
}

TEST(Scanner, RefusesEverythingElse) {
  const std::string texts[] = {
      // Nothing, or more than one value.
      "",
      " ",
      "{} {}",
      "\"a\"\"b\"",
      "null,",
      // White space that JSON does not allow.
      "\f1",
      "1\v",
      "\xC2\xA0"
      "1",
      // Numbers.
      "-01",
      "00",
      "+1",
      "1e",
      "0x10",
      "NaN",
      "-Infinity",
      "1_000",
      // Literals.
      "truee",
      "True",
      "undefined",
      // Containers.
      "]",
      "}",
      "{\"a\"}",
      "{\"a\":}",
      "{,}",
      "{a:1}",
      "{'a':1}",
      "[}",
      "{]",
      "[[]",
      "[]]",
      "{\"a\":[}",
      "[{]}",
      // Strings.
      "\"",
      "'abc'",
      "\"tab\there\"",
      std::string("\"nul\0\"", 6),
      "\"line\nbreak\"",
      R"("\U0041")",
      R"("\")",
      R"("\)",
      "\"\x1F\"",
      "\"\xC3\x28\"",
      "\"\x80\"",
      "\"\xC0\xAF\"",
      // A string cut short inside the eight-byte fast path.
      "\"abcdefghijklmnopqrstuvwxyz",
  };
  // Texts are printed with PrintToString because several hold NUL, control or non-UTF-8 bytes that
  // would not show plainly.
  for (const std::string& text : texts) {
    EXPECT_NE(fault_text(text), "valid") << testing::PrintToString(text);
    EXPECT_FALSE(is_one_value(text)) << testing::PrintToString(text);
  }
}

// Wraps `inner` in `depth` brackets on each side, so nested(2, "1") is "[[1]]".
auto nested(std::size_t depth, std::string_view inner) {
  return std::string(depth, '[') + std::string(inner) + std::string(depth, ']');
}

TEST(Scanner, HoldsTextsToBeReadToTheReadersDepth) {
  // A value may sit inside kMaxDepth - 1 containers.
  EXPECT_EQ(fault_text(nested(kMaxDepth - 1, "1")), "valid");
  // Empty arrays may go one level deeper, since the innermost one holds no value.
  EXPECT_EQ(fault_text(nested(kMaxDepth, "")), "valid");
  // The value one level too deep is refused at its own byte: after kMaxDepth openers it sits at
  // offset kMaxDepth, which is column kMaxDepth + 1.
  EXPECT_EQ(fault_text(nested(kMaxDepth, "1")),
            "recursion limit exceeded at line 1 column " + std::to_string(kMaxDepth + 1));
  // An unclosed run of openers fails at the same column, so the depth fault comes before the
  // end-of-input fault. An opener at that depth counts like any other value.
  EXPECT_EQ(fault_text(std::string(1'000'000, '[')),
            "recursion limit exceeded at line 1 column " + std::to_string(kMaxDepth + 1));

  // The fast reader draws the line at the same place.
  Reader reader;
  // The reader's validate draws the line at the same depth and gives the same message.
  EXPECT_TRUE(reader.validate(nested(kMaxDepth - 1, "1")).ok());
  EXPECT_TRUE(reader.validate(nested(kMaxDepth, "")).ok());
  auto deep = reader.validate(nested(kMaxDepth, "1"));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error(), "recursion limit exceeded at line 1 column " + std::to_string(kMaxDepth + 1));
  std::string objects;
  for (std::size_t i = 0; i < kMaxDepth; ++i) objects += "{\"a\":";
  objects += "1" + std::string(kMaxDepth, '}');
  // Objects count toward the depth just as arrays do.
  EXPECT_FALSE(reader.validate(objects).ok());
}

TEST(Scanner, PassesTextsOnlyCheckedAtAnyDepthWithoutRecursion) {
  constexpr std::size_t kDepth = 1'000'000;
  // is_one_value has no depth limit, so a text that find_fault refuses for depth passes here.
  EXPECT_TRUE(is_one_value(nested(kMaxDepth, "1")));
  EXPECT_TRUE(is_one_value(nested(kDepth, "")));
  EXPECT_FALSE(is_one_value(std::string(kDepth, '[')));
  // kAnyDepth lifts find_fault's depth rule, which leaves the missing last bracket as the only
  // fault.
  EXPECT_EQ(find_fault(std::string(kDepth, '[') + std::string(kDepth - 1, ']'), kAnyDepth)->what,
            "EOF while parsing a list");

  // Objects and arrays mixed deep enough to leave the inline bit stack: every closer must match
  // its own opener, even far down.
  std::string open, close;
  // Every third level is an object and the others are arrays, so the two kinds interleave all the
  // way down.
  for (std::size_t level = 0; level < 10'000; ++level) {
    if (level % 3 == 0) {
      open += "{\"k\":";
      close += '}';
    } else {
      open += "[0,";
      close += ']';
    }
  }
  // The closers are built outer first and then reversed, so each one closes the most recent
  // opener.
  std::reverse(close.begin(), close.end());
  EXPECT_TRUE(is_one_value(open + "null" + close));
  std::string mismatched = close;
  // The closing string holds 10,000 closers. Index 1,000 closes the opener of level 8,999, near
  // the bottom of the nesting.
  const std::size_t far_down = mismatched.size() - 9'000;
  // Swapping that one closer for the other kind must still be caught.
  mismatched[far_down] = mismatched[far_down] == '}' ? ']' : '}';
  EXPECT_FALSE(is_one_value(open + "null" + mismatched));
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
