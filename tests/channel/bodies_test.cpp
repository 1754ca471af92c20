// The outgoing bodies of a plugin group, byte for byte: compact, keys in their fixed order,
// texts escaped, a plugin's message inserted as it was made.
#include "channel/bodies.hpp"

#include <gtest/gtest.h>

#include <string>

namespace quorvalent::channel {
namespace {

TEST(Bodies, AreCompactWithTheirKeysInOrder) {
  const struct {
    std::string body;
    std::string expected;
  } cases[] = {
      {hello_body(true, "linux"), R"({"hello":{"sandboxed":true,"platform":"linux","version":"0.1.4"}})"},
      {hello_body(false, "windows"), R"({"hello":{"sandboxed":false,"platform":"windows","version":"0.1.4"}})"},
      {loaded_body("notes", std::nullopt), R"({"loaded":"notes","error":null})"},
      {loaded_body("notes", "the entry module \"main.ts\"\nfailed"),
       R"({"loaded":"notes","error":"the entry module \"main.ts\"\nfailed"})"},
      {stopped_body("a", StopReason::memory, "a used more than its 1 MiB of memory"),
       R"({"stopped":"a","reason":"memory","message":"a used more than its 1 MiB of memory"})"},
      {stopped_body("a", StopReason::busy, ""), R"({"stopped":"a","reason":"busy","message":""})"},
      {stopped_body("a\\b", StopReason::crashed, "\x01\x1f\t"),
       R"({"stopped":"a\\b","reason":"crashed","message":"\u0001\u001f\t"})"},
      {plugin_message_body("chat", R"({"jsonrpc":"2.0", "id":1})"),
       R"({"plugin":"chat","message":{"jsonrpc":"2.0", "id":1}})"},
      {plugin_message_body("caf\xc3\xa9\"", "[]"), "{\"plugin\":\"caf\xc3\xa9\\\"\",\"message\":[]}"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.body, c.expected);
}

}  // namespace
}  // namespace quorvalent::channel
