// The reader: validation with described faults, exact raw text, decoding with kind faults.
#include "json/reader.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "json/scanner.hpp"

namespace quorvalent::json {
namespace {

// Walks `text` and collects, per member of the root object, what `read` made of its value.
std::map<std::string, std::string> read_members(Reader& reader, const std::string& text,
                                                const std::function<std::string(Value&)>& read) {
  // Maps each member name to what `read` returned for its value, and puts the root object's
  // closing offset under the key "}".
  std::map<std::string, std::string> out;
  auto document = reader.open(text);
  EXPECT_TRUE(document.ok()) << document.error();
  // A failed open leaves no document to walk, so the map comes back empty and the failed
  // expectation above says why.
  if (!document.ok()) return out;
  auto walked = document->walk([&](Value& root) -> Result<void> {
    // `members` calls the callback once per member. On success it yields the offset of the
    // object's closing brace, as the checks on "}" in the tests below show.
    auto close = root.members([&](const Key& key, Value& value) -> Result<void> {
      out[std::string(key.name)] = read(value);
      return {};
    });
    // A failure from a member callback or from the object itself is passed on, so `walk` fails and
    // the expectation below reports it.
    if (!close) return Failure{close.error()};
    out["}"] = std::to_string(*close);
    return {};
  });
  EXPECT_TRUE(walked.ok()) << walked.error();
  return out;
}

// Turns any decoded result, or its fault message prefixed by "fault: ", into one string, so
// results of every kind compare against plain text.
template <class T>
std::string shown(const Result<T>& result) {
  if (!result) return "fault: " + result.error();
  // bool is tested before the integral branch because bool is itself an integral type and would
  // otherwise print as 1 or 0.
  if constexpr (std::is_same_v<T, bool>)
    return *result ? "true" : "false";
  else if constexpr (std::is_integral_v<T>)
    return std::to_string(*result);
  else
    return std::string(*result);
}

TEST(Reader, ValidatesLikeTheScannerAndDescribesFaults) {
  Reader reader;
  const std::string texts[] = {
      "",      "{",   "[1,]",        "{\"a\":1}x",       "\"\\ud800\"",   "123456789012345678901234567890",
      "1e400", "-",   "\"a\x01\"",   "\"\xff\"",         "tru",           "[1 2]",
      "{}",    " 1 ", "\"\\u0041\"", "{\"a\":[1,2,{}]}", "[\"\\udc00\"]", "{\"a\":1e999999}",
  };
  for (const std::string& text : texts) {
    auto fault = find_fault(text);
    auto valid = reader.validate(text);
    // The reader must accept exactly the texts in which the scanner finds no fault.
    EXPECT_EQ(valid.ok(), !fault) << text;
    // Messages are compared only when both sides fail. A disagreement on validity alone is already
    // reported by the check above.
    if (fault && !valid.ok()) {
      EXPECT_EQ(valid.error(), describe(text, *fault));
    }
  }
}

TEST(Reader, KeepsTheExactTextOfValues) {
  Reader reader;
  const std::string text =
      "{ \"object\" : { \"a\" :  [1 ,2] ,\n\"b\":\"\\u00e9\\n\" }  ,\"array\":[ {\"x\":\"}\"} ]\t,"
      "\"string\": \"a\\\"b\" , \"number\" : -1.5e+3 , \"null\":null,\"true\" : true ,\"last\":{}}";
  // raw_text gives the value's bytes as written: inner spacing, line breaks and escapes stay, and
  // a brace inside a string, as in the array member, does not end the value.
  auto raw = read_members(reader, text, [](Value& value) { return std::string(value.raw_text()); });
  EXPECT_EQ(raw["object"], "{ \"a\" :  [1 ,2] ,\n\"b\":\"\\u00e9\\n\" }");
  EXPECT_EQ(raw["array"], "[ {\"x\":\"}\"} ]");
  EXPECT_EQ(raw["string"], "\"a\\\"b\"");
  EXPECT_EQ(raw["number"], "-1.5e+3");
  EXPECT_EQ(raw["null"], "null");
  EXPECT_EQ(raw["true"], "true");
  EXPECT_EQ(raw["last"], "{}");
  // The root's closing brace is the last byte, so its offset is the text's size minus one.
  EXPECT_EQ(raw["}"], std::to_string(text.size() - 1));

  // A root scalar, and a root container with space around it.
  for (const std::string& root : {std::string(" \"x\" "), std::string("\n[1, 2]\r\n")}) {
    auto document = reader.open(root);
    ASSERT_TRUE(document.ok());
    std::string seen;
    ASSERT_TRUE(document
                    ->walk([&](Value& value) -> Result<void> {
                      seen = std::string(value.raw_text());
                      return {};
                    })
                    .ok());
    // The expected text is the root with its outer white space cut off. For " \"x\" " the first
    // and last kept offsets are 1 and 3, giving "\"x\"". For "\n[1, 2]\r\n" they are 1 and 6,
    // giving "[1, 2]".
    EXPECT_EQ(seen, root.substr(root.find_first_not_of(" \n"),
                                root.find_last_not_of(" \r\n") - root.find_first_not_of(" \n") + 1));
  }
}

TEST(Reader, DecodesScalarsAndNamesWrongKinds) {
  Reader reader;
  const std::string text =
      "{\"s\":\"a\\u00e9\\ud83d\\ude00\\/\\t\",\"n\":42,\"big\":18446744073709551615,\"over\":18446744073709551616,"
      "\"neg\":-1,\"zero\":-0,\"f\":1.0,\"t\":true,\"o\":{},\"a\":[],\"null\":null,"
      "\"lone\":\"ab\\ud800\",\"long\":\"" +
      std::string(50, 'x') + "\"}";
  auto strings = read_members(reader, text, [](Value& value) { return shown(value.string()); });
  EXPECT_EQ(strings["s"], "a\xc3\xa9\xf0\x9f\x98\x80/\t");
  // Each fault is placed at the value's first byte: the 4 of 42 is the 36th byte of the first
  // line.
  EXPECT_EQ(strings["n"], "fault: invalid type: integer `42`, expected a string at line 1 column 36");
  EXPECT_EQ(strings["f"], "fault: invalid type: floating point `1.0`, expected a string at line 1 column 117");
  EXPECT_EQ(strings["t"], "fault: invalid type: boolean `true`, expected a string at line 1 column 125");
  EXPECT_EQ(strings["o"], "fault: invalid type: object, expected a string at line 1 column 134");
  EXPECT_EQ(strings["a"], "fault: invalid type: array, expected a string at line 1 column 141");
  EXPECT_EQ(strings["null"], "fault: invalid type: null, expected a string at line 1 column 151");
  // The scanner accepts a lone surrogate escape as grammar, but decoding it into a string is
  // refused.
  EXPECT_EQ(strings["lone"], "fault: lone surrogate in hex escape at line 1 column 166");
  EXPECT_EQ(strings["long"], std::string(50, 'x'));

  auto numbers = read_members(reader, text, [](Value& value) { return shown(value.unsigned_integer()); });
  EXPECT_EQ(numbers["n"], "42");
  EXPECT_EQ(numbers["big"], "18446744073709551615");
  // One past the largest 64-bit unsigned value is refused as an invalid value rather than an
  // invalid type, and a negative number fares the same.
  EXPECT_EQ(numbers["over"],
            "fault: invalid value: integer `18446744073709551616`, expected an unsigned integer at line 1 column 73");
  EXPECT_EQ(numbers["neg"], "fault: invalid value: integer `-1`, expected an unsigned integer at line 1 column 100");
  // Negative zero reads as an unsigned 0, not as a fault.
  EXPECT_EQ(numbers["zero"], "0");
  // Only the first 45 characters are compared, which ends partway into the string's quoted text.
  EXPECT_EQ(numbers["s"].substr(0, 45), "fault: invalid type: string \"a\\u00e9\\ud83d\\ud");

  auto long_string = read_members(reader, text, [](Value& value) { return shown(value.boolean()); });
  // Unlike the shorter string's fault above, the fault for the 50-byte string leaves the string's
  // contents out of the message.
  EXPECT_EQ(long_string["long"], "fault: invalid type: string, expected a boolean at line 1 column 181");
  EXPECT_EQ(long_string["t"], "true");
}

TEST(Reader, WalksNestedMembersAndElementsWithTheirPlaces) {
  Reader reader;
  const std::string text = "{\"k\\u0065y\" : {\"x\": [\"a\", \"b\"] , \"y\": {\"z\": 1}\n}, \"after\": 2}";
  auto document = reader.open(text);
  ASSERT_TRUE(document.ok());
  std::vector<std::string> seen;
  auto walked = document->walk([&](Value& root) -> Result<void> {
    auto close = root.members([&](const Key& key, Value& value) -> Result<void> {
      seen.push_back(std::string(key.name) + "@" + std::to_string(key.offset));
      // Members other than "key" are skipped unread, yet the walk still reaches the "after" member
      // beyond them.
      if (key.name != "key") return {};
      auto inner_close = value.members([&](const Key& inner, Value& inner_value) -> Result<void> {
        seen.push_back(std::string(inner.name) + "@" + std::to_string(inner.offset));
        if (inner.name == "x")
          return inner_value.elements([&](Value& element) -> Result<void> {
            auto s = element.string();
            // An element's offset is its first byte: "a" opens with the quote at offset 21.
            seen.push_back(*s + "@" + std::to_string(element.offset()));
            return {};
          });
        return {};  // "y" is skipped unread
      });
      if (!inner_close) return Failure{inner_close.error()};
      seen.push_back("}@" + std::to_string(*inner_close));
      return {};
    });
    if (!close) return Failure{close.error()};
    seen.push_back("}@" + std::to_string(*close));
    return {};
  });
  ASSERT_TRUE(walked.ok()) << walked.error();
  EXPECT_EQ(seen, (std::vector<std::string>{"key@1", "x@15", "a@21", "b@26", "y@33", "}@47", "after@50", "}@60"}));
  EXPECT_EQ(text[47], '}');
  EXPECT_EQ(text[60], '}');
}

TEST(Reader, WalksTheDeepestAcceptedNesting) {
  Reader reader;
  // The root object plus kMaxDepth - 2 arrays put the string inside kMaxDepth - 1 containers, the
  // deepest the scanner allows for a value.
  std::string text = "{\"a\":" + std::string(kMaxDepth - 2, '[') + "\"deep\"" + std::string(kMaxDepth - 2, ']') + "}";
  auto document = reader.open(text);
  ASSERT_TRUE(document.ok()) << document.error();
  std::string raw;
  ASSERT_TRUE(document
                  ->walk([&](Value& root) -> Result<void> {
                    auto close = root.members([&](const Key&, Value& value) -> Result<void> {
                      raw = std::string(value.raw_text());
                      return {};
                    });
                    return close ? Result<void>{} : Failure{close.error()};
                  })
                  .ok());
  // The member's raw text is everything between the five bytes {"a": and the final brace.
  EXPECT_EQ(raw, text.substr(5, text.size() - 6));
}

TEST(Reader, WritesValidTextBackCompact) {
  Reader reader;
  auto compact = reader.compact(" { \"a b\" : [ 1 , 2.50 , \"x \\u0041 y\" ] ,\n \"c\" : { } } ");
  ASSERT_TRUE(compact.ok());
  EXPECT_EQ(*compact, "{\"a b\":[1,2.50,\"x \\u0041 y\"],\"c\":{}}");
  auto bad = reader.compact("{\"a\":}");
  ASSERT_FALSE(bad.ok());
  // The brace at offset 5, where a value should be, is column 6.
  EXPECT_EQ(bad.error(), "expected value at line 1 column 6");
}

TEST(Reader, ReadsTextsWithAndWithoutSpareCapacity) {
  Reader reader;
  std::string padded;
  // Spare capacity after the text must not change the result, and neither must its absence below.
  padded.reserve(100);
  padded = "[1]";
  EXPECT_TRUE(reader.validate(padded).ok());
  std::string tight = "[1]";
  tight.shrink_to_fit();
  EXPECT_TRUE(reader.validate(tight).ok());
  // A view's end is the text's end: bytes after the first three are never read, while the
  // five-byte view has trailing characters.
  EXPECT_TRUE(reader.validate(std::string_view("[1] x", 3)).ok());
  EXPECT_FALSE(reader.validate(std::string_view("[1] x", 5)).ok());
}

}  // namespace
}  // namespace quorvalent::json
