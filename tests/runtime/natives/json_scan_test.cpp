#include "runtime/natives/json_scan.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace quorvalent::runtime {
namespace {

TEST(IsOneJsonValue, AcceptsOneValueWithSurroundingWhitespace) {
  const std::string texts[] = {
      "0",
      "-0",
      "1",
      "-12",
      "1.5",
      "1e5",
      "1E+5",
      "1e-5",
      "-0.0e0",
      "123456789012345678901234567890",
      "true",
      "false",
      "null",
      "\"\"",
      "[]",
      "{}",
      " [ ] ",
      "\t\r\n{}\n",
      R"({"jsonrpc":"2.0","id":1,"method":"ui/patch","params":{"ops":[1,2.5,"x",true,false,null,{}]}})",
      R"([ 1 , [ 2 , { "a" : [ ] } ] , { } ])",
      R"("escapes \" \\ \/ \b \f \n \r \t \u0041 \u00e9 \uD83D\uDE00")",
      R"("\ud800 alone")",  // the grammar allows any four hex digits
      "\"multi-byte: \xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF\"",
      "\"\x7F is not a control character\"",
      R"({"a":1,"a":2})",  // duplicate names are JSON, just unwise
      "\"a string longer than eight bytes, to go through the fast path of the string scan\"",
  };
  for (const std::string& text : texts) EXPECT_TRUE(is_one_json_value(text)) << text;
}

TEST(IsOneJsonValue, RefusesEverythingElse) {
  const std::string texts[] = {
      // Nothing, or more than one value.
      "",
      " ",
      "1 2",
      "{} {}",
      "[] x",
      "\"a\"\"b\"",
      "null,",
      // Whitespace that JSON does not allow.
      "\f1",
      "1\v",
      "\xC2\xA0"
      "1",
      // Numbers.
      "01",
      "-01",
      "00",
      "+1",
      "-",
      ".5",
      "1.",
      "1.e5",
      "1e",
      "1e+",
      "0x10",
      "NaN",
      "-NaN",
      "Infinity",
      "-Infinity",
      "1_000",
      // Literals.
      "tru",
      "truee",
      "True",
      "nul",
      "undefined",
      // Containers.
      "[",
      "]",
      "{",
      "}",
      "[1,]",
      "[,1]",
      "[1 2]",
      "{\"a\"}",
      "{\"a\":}",
      "{\"a\" 1}",
      "{\"a\":1,}",
      "{,}",
      "{1:2}",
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
      "\"abc",
      "'abc'",
      "\"tab\there\"",
      std::string("\"nul\0\"", 6),
      "\"line\nbreak\"",
      "\"\x1F\"",
      R"("\x41")",
      R"("\u12")",
      R"("\u12G4")",
      R"("\U0041")",
      R"("\)",
      R"("\")",
      "\"\\a\"",
      // Bytes that are not UTF-8, inside and outside strings.
      "\"\xC3\x28\"",
      "\"\xC3\"",
      "\"\x80\"",
      "\"\xED\xA0\x80\"",
      "\"\xC0\xAF\"",
      "\"\xF4\x90\x80\x80\"",
      "\"\xFF\"",
      "\xEF\xBB\xBF"
      "1",
      // A string cut short inside the eight-byte fast path.
      "\"abcdefghijklmnopqrstuvwxyz",
  };
  for (const std::string& text : texts) EXPECT_FALSE(is_one_json_value(text)) << testing::PrintToString(text);
}

TEST(IsOneJsonValue, HandlesHostileNestingWithoutRecursion) {
  constexpr std::size_t kDepth = 1'000'000;
  EXPECT_FALSE(is_one_json_value(std::string(kDepth, '[')));
  EXPECT_TRUE(is_one_json_value(std::string(kDepth, '[') + std::string(kDepth, ']')));
  EXPECT_FALSE(is_one_json_value(std::string(kDepth, '[') + std::string(kDepth - 1, ']')));

  // Objects and arrays mixed deep enough to leave the inline bit stack: every closer must match
  // its own opener, even far down.
  std::string open, close;
  for (std::size_t level = 0; level < 10'000; ++level) {
    if (level % 3 == 0) {
      open += "{\"k\":";
      close += '}';
    } else {
      open += "[0,";
      close += ']';
    }
  }
  std::reverse(close.begin(), close.end());
  EXPECT_TRUE(is_one_json_value(open + "null" + close));
  std::string mismatched = close;
  const std::size_t far_down = mismatched.size() - 9'000;
  mismatched[far_down] = mismatched[far_down] == '}' ? ']' : '}';
  EXPECT_FALSE(is_one_json_value(open + "null" + mismatched));
}

}  // namespace
}  // namespace quorvalent::runtime
