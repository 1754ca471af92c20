/*
 * Checks the bodies the process writes. call_body places the id, tool and input into a call frame,
 * and done_body_from_state rebuilds a done frame from a JSON state record. failure_done_body makes
 * a done frame that carries only an error. The shared reader parses the state records.
 */
#include "codemode/outgoing.hpp"

#include <gtest/gtest.h>

namespace quorvalent::codemode {
namespace {

TEST(CallBody, InsertsTheInputUnchanged) {
  // The input is spliced in as it stands, so it must already be JSON text. The largest uint64 id
  // is printed in full.
  EXPECT_EQ(call_body(1, 0, "{}"), R"({"call":{"id":1,"tool":0,"input":{}}})");
  EXPECT_EQ(call_body(18446744073709551615ull, 3, R"([1,"x"])"),
            R"({"call":{"id":18446744073709551615,"tool":3,"input":[1,"x"]}})");
}

json::Reader reader;

TEST(DoneBodyFromState, LeavesOutANullError) {
  struct Case {
    std::string state;
    std::string body;
  };
  const Case cases[] = {
      {R"({"value":2,"error":null,"logs":[],"dropped":false})", R"({"done":{"value":2,"logs":[],"dropped":false}})"},
      {R"({"value":null,"error":"TypeError: x","logs":["a","b"],"dropped":true})",
       R"({"done":{"value":null,"error":"TypeError: x","logs":["a","b"],"dropped":true}})"},
      {R"({"dropped":false,"logs":["\u00e9"],"value":{"a":[1]},"error":null,"extra":1})",
       R"({"done":{"value":{"a":[1]},"logs":["\u00e9"],"dropped":false}})"},
      {R"({"value":"x","logs":[],"dropped":false})", R"({"done":{"value":"x","logs":[],"dropped":false}})"},
      {R"({"value":"\ud800","error":"\udc00","logs":["\ud800"],"dropped":false})",
       R"({"done":{"value":"\ud800","error":"\udc00","logs":["\ud800"],"dropped":false}})"},
  };
  for (const Case& c : cases) {
    Result<std::string> body = done_body_from_state(reader, c.state);
    ASSERT_TRUE(body.ok()) << c.state << ": " << body.error();
    EXPECT_EQ(*body, c.body);
  }
}

TEST(DoneBodyFromState, RefusesWhatIsNotTheRecord) {
  struct Case {
    std::string state;
    std::string error;
  };
  // Each refusal names what is wrong and where. undefined is not JSON, the error must be a string
  // or null, every log must be a string, dropped must be a boolean, and a repeated key is refused.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {R"({"value":undefined})", "expected value at line 1 column 10"},
      {"\"done\"", "invalid type: string \"done\", expected an object at line 1 column 1"},
      {R"({"error":null,"logs":[],"dropped":false})", "missing field `value` at line 1 column 40"},
      {R"({"value":1,"dropped":false})", "missing field `logs` at line 1 column 27"},
      {R"({"value":1,"logs":[]})", "missing field `dropped` at line 1 column 21"},
      {R"({"value":1,"error":5,"logs":[],"dropped":false})",
       "invalid type: integer `5`, expected a string at line 1 column 20"},
      {R"({"value":1,"logs":["a",2],"dropped":false})",
       "invalid type: integer `2`, expected a string at line 1 column 24"},
      {R"({"value":1,"logs":{},"dropped":false})", "invalid type: object, expected an array at line 1 column 19"},
      {R"({"value":1,"logs":[],"dropped":0})", "invalid type: integer `0`, expected a boolean at line 1 column 32"},
      {R"({"value":1,"value":2,"logs":[],"dropped":false})", "duplicate field `value` at line 1 column 12"},
  };
  for (const Case& c : cases) {
    Result<std::string> body = done_body_from_state(reader, c.state);
    ASSERT_FALSE(body.ok()) << c.state;
    EXPECT_EQ(body.error(), c.error) << c.state;
  }
}

TEST(FailureDoneBody, CarriesOnlyTheError) {
  EXPECT_EQ(failure_done_body("the program used more than its 8 MiB of memory, and was stopped"),
            R"({"done":{"value":null,"error":"the program used more than its 8 MiB of memory, and was stopped",)"
            R"("logs":[],"dropped":false}})");
  // The error is quoted, so its quotes and newline come out escaped. The logs stay empty and
  // dropped stays false.
  EXPECT_EQ(failure_done_body("a \"quoted\"\nline"),
            R"({"done":{"value":null,"error":"a \"quoted\"\nline","logs":[],"dropped":false}})");
}

}  // namespace
}  // namespace quorvalent::codemode
