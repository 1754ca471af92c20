/*
 * Checks decode_to_code_mode, which turns one frame body into either a RunFrame or a ResultFrame,
 * against valid frames, defaults, and the exact error texts with their line and column. It also
 * checks describe_frame, which turns a decoded frame into a short text. Every case decodes with
 * the one shared reader, from a body built by body() so that it carries spare capacity past its
 * end.
 */
#include "codemode/incoming.hpp"

#include <gtest/gtest.h>

namespace quorvalent::codemode {
namespace {

// Frame bodies arrive with spare capacity after their end; tests build them the same way.
json::Reader reader;

// The text is copied into a string with 64 bytes reserved past its end. The decoder then sees the
// same spare capacity a real frame body has, while the contents stay unchanged.
std::string body(std::string_view text) {
  std::string padded;
  padded.reserve(text.size() + 64);
  padded.assign(text);
  return padded;
}

TEST(DecodeToCodeMode, ReadsRunFrames) {
  struct Case {
    std::string text;
    RunFrame run;
  };
  const Case cases[] = {
      {R"({"run":{"code":"1 + 1","tools":[]}})", {"1 + 1", {}, {256, 10000}}},
      {R"({"run":{"code":"x","tools":[{"plugin":"fs","name":"read"},{"name":"b-c","plugin":"a.b","extra":1}],)"
       R"("limits":{"memoryMb":8,"busyMs":50}}})",
       {"x", {{"fs", "read"}, {"a.b", "b-c"}}, {8, 50}}},
      {R"( { "run" : { "limits" : null , "tools" : [ ] , "code" : "\u0041\n" , "unknown" : [1, {}] } } )",
       {"A\n", {}, {256, 10000}}},
  };
  for (const Case& c : cases) {
    Result<ToCodeMode> frame = decode_to_code_mode(reader, body(c.text));
    ASSERT_TRUE(frame.ok()) << c.text << ": " << frame.error();
    ASSERT_TRUE(std::holds_alternative<RunFrame>(*frame)) << c.text;
    EXPECT_EQ(std::get<RunFrame>(*frame), c.run) << c.text;
  }
}

TEST(DecodeToCodeMode, ReadsResultFrames) {
  struct Case {
    std::string text;
    ResultFrame result;
  };
  // A value is kept as its raw JSON text, not reparsed. Inner whitespace and 2.5e3 stay as
  // written, a 30-digit integer stays exact, and only the space after false is dropped. A missing
  // value becomes "null", a null error becomes none, and the largest uint64 id still decodes.
  const Case cases[] = {
      {R"({"result":{"id":1}})", {1, "null", std::nullopt}},
      {R"({"result":{"id":2,"value":{"a": [1, 2.5e3, "x"]}}})", {2, R"({"a": [1, 2.5e3, "x"]})", std::nullopt}},
      {R"({"result":{"id":3,"value":"text","error":"boom"}})", {3, R"("text")", "boom"}},
      {R"({"result":{"error":null,"id":18446744073709551615,"value":123456789012345678901234567890}})",
       {18446744073709551615ull, "123456789012345678901234567890", std::nullopt}},
      {R"({"result":{"id":4,"value":false }})", {4, "false", std::nullopt}},
  };
  for (const Case& c : cases) {
    Result<ToCodeMode> frame = decode_to_code_mode(reader, body(c.text));
    ASSERT_TRUE(frame.ok()) << c.text << ": " << frame.error();
    ASSERT_TRUE(std::holds_alternative<ResultFrame>(*frame)) << c.text;
    EXPECT_EQ(std::get<ResultFrame>(*frame), c.result) << c.text;
  }
}

TEST(DecodeToCodeMode, DescribesWhatIsWrong) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Each message ends with the line and column where decoding stopped. An empty body, trailing
  // text, a second top-level key, a duplicate or missing field, and a value of the wrong type are
  // all refused.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"run":)", "EOF while parsing a value at line 1 column 7"},
      {"{}\n{}", "trailing characters at line 2 column 1"},
      {"[1]", "invalid type: array, expected an object at line 1 column 1"},
      {"{}", "an empty frame, expected one of `run`, `result` at line 1 column 2"},
      {R"({"walk":{}})", "unknown variant `walk`, expected one of `run`, `result` at line 1 column 2"},
      {R"({"result":{"id":1},"run":{}})", "a frame has one key, found another: `run` at line 1 column 20"},
      {R"({"run":{"tools":[]}})", "missing field `code` at line 1 column 19"},
      {R"({"run":{"code":"x"}})", "missing field `tools` at line 1 column 19"},
      {R"({"run":{"code":1,"tools":[]}})", "invalid type: integer `1`, expected a string at line 1 column 16"},
      {R"({"run":{"code":"x","code":"y","tools":[]}})", "duplicate field `code` at line 1 column 20"},
      {R"({"run":{"code":"x","tools":[{"plugin":"p"}]}})", "missing field `name` at line 1 column 42"},
      {R"({"run":{"code":"x","tools":{}}})", "invalid type: object, expected an array at line 1 column 28"},
      {R"({"run":{"code":"x","tools":[],"limits":{"memoryMb":1}}})", "missing field `busyMs` at line 1 column 53"},
      {R"({"run":{"code":"x","tools":[],"limits":{"memoryMb":-1,"busyMs":1}}})",
       "invalid value: integer `-1`, expected an unsigned integer at line 1 column 52"},
      {R"({"result":{"value":1}})", "missing field `id` at line 1 column 21"},
      {R"({"result":{"id":1.5}})",
       "invalid type: floating point `1.5`, expected an unsigned integer at line 1 column 17"},
      {R"({"result":{"id":1,"error":7}})", "invalid type: integer `7`, expected a string at line 1 column 27"},
      {R"({"result":"x"})", "invalid type: string \"x\", expected an object at line 1 column 11"},
  };
  for (const Case& c : cases) {
    Result<ToCodeMode> frame = decode_to_code_mode(reader, body(c.text));
    ASSERT_FALSE(frame.ok()) << c.text;
    EXPECT_EQ(frame.error(), c.error) << c.text;
  }
}

TEST(DescribeFrame, NamesTheKindAndCutsLongValues) {
  EXPECT_EQ(describe_frame(ResultFrame{7, R"({"a":1})", std::nullopt}),
            R"(a result for call 7 with the value {"a":1})");
  EXPECT_EQ(describe_frame(ResultFrame{2, "null", "no such file"}),
            R"(a result for call 2 with the error "no such file")");
  const std::string long_value = "\"" + std::string(200, 'x') + "\"";
  // The 202-character value is cut to its first 80 characters (the quote and 79 x's), followed by
  // "...".
  EXPECT_EQ(describe_frame(ResultFrame{1, long_value, std::nullopt}),
            "a result for call 1 with the value \"" + std::string(79, 'x') + "...");
  // "1 + 1" is 5 bytes, and the count is the number of tools given.
  EXPECT_EQ(describe_frame(RunFrame{"1 + 1", {{"a", "b"}}, {}}), "a program of 5 bytes with 1 tools");
}

}  // namespace
}  // namespace quorvalent::codemode
