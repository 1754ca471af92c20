// The JSON writer: how strings are escaped, and where commas and colons go.
#include "json/writer.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace quorvalent::json {
namespace {

TEST(Quote, EscapesOnlyWhatJsonRequires) {
  const struct {
    std::string text;
    std::string expected;
  } cases[] = {
      {"", R"("")"},
      {"plain text", R"("plain text")"},
      {"\"quoted\" and \\", R"("\"quoted\" and \\")"},
      {"\n\r\t\b\f", R"("\n\r\t\b\f")"},
      {std::string("\0\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"\x0b\x1b", R"("\u000b\u001b")"},  // lower-case hexadecimal digits
      {" \x7f", "\" \x7f\""},             // space and DEL need nothing
      {"/", R"("/")"},
      {"caf\xc3\xa9 \xf0\x9f\x98\x80", "\"caf\xc3\xa9 \xf0\x9f\x98\x80\""},
      // Line and paragraph separators are valid in JSON strings and left as they are.
      {"\xe2\x80\xa8\xe2\x80\xa9", "\"\xe2\x80\xa8\xe2\x80\xa9\""},
      // An engine string's unpaired surrogate (three bytes that are not UTF-8) and stray bytes
      // pass through unchanged: the writer escapes, it does not repair.
      {"\xed\xa0\x80 \xff", "\"\xed\xa0\x80 \xff\""},
      {"a\"b\nc\x02", R"("a\"b\nc\u0002")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quote(c.text), c.expected) << testing::PrintToString(c.text);
    std::string appended = "x";
    append_quoted(appended, c.text);
    EXPECT_EQ(appended, "x" + c.expected);
  }
}

TEST(Writer, PlacesCommasAndColonsAndKeepsMembersInOrder) {
  const struct {
    std::string written;
    std::string expected;
  } cases[] = {
      {Writer().begin_object().end_object().view(), "{}"},
      {Writer().begin_array().end_array().view(), "[]"},
      {Writer().string("x").view(), R"("x")"},
      {Writer().null().view(), "null"},
      {Writer().begin_object().member("b").number(2).member("a").number(1).end_object().view(), R"({"b":2,"a":1})"},
      {Writer().begin_array().number(0).boolean(true).boolean(false).null().string("s").end_array().view(),
       R"([0,true,false,null,"s"])"},
      {Writer().number(UINT64_MAX).view(), "18446744073709551615"},
      {Writer()
           .begin_object()
           .member("a")
           .begin_array()
           .begin_object()
           .end_object()
           .begin_array()
           .end_array()
           .end_array()
           .member("b")
           .begin_object()
           .member("c")
           .null()
           .end_object()
           .member("d")
           .number(1)
           .end_object()
           .view(),
       R"({"a":[{},[]],"b":{"c":null},"d":1})"},
      // Raw text goes in unchanged, spacing and all.
      {Writer().begin_object().member("message").raw(R"({ "id" : 1 })").member("n").raw("2").end_object().view(),
       R"({"message":{ "id" : 1 },"n":2})"},
      {Writer().begin_array().raw("1").raw("[2]").end_array().view(), "[1,[2]]"},
      // Member names are escaped like any string.
      {Writer().begin_object().member("a\"b").string("\n").end_object().view(), R"({"a\"b":"\n"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.written, c.expected);
}

TEST(Writer, HandsOverItsText) {
  Writer writer(64);
  writer.begin_object().member("loaded").string("a").member("error").null().end_object();
  EXPECT_EQ(std::move(writer).text(), R"({"loaded":"a","error":null})");
}

}  // namespace
}  // namespace quorvalent::json
