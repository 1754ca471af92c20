/*
 * Appends JSON to a growing string. append_quoted escapes string bytes, and Writer places commas
 * by one flag, after_value_, which each call reads through separate() and then sets.
 */
#include "json/writer.hpp"

#include <charconv>

namespace quorvalent::json {

void append_quoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes that need no escape
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    // Runs that need no escape are appended whole. Example: a"b gives a, then \", then b.
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
  }
  out.append(text.substr(run));
  out.push_back('"');
}

std::string quote(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_quoted(out, text);
  return out;
}

void Writer::separate() {
  if (after_value_) out_.push_back(',');
}

Writer& Writer::open(char bracket) {
  separate();
  out_.push_back(bracket);
  // After an opening bracket or a member name, no comma is due. After a value or a closing
  // bracket, one is, as in {"a":1,"b":2}.
  after_value_ = false;
  return *this;
}

Writer& Writer::close(char bracket) {
  out_.push_back(bracket);
  after_value_ = true;
  return *this;
}

Writer& Writer::member(std::string_view name) {
  separate();
  append_quoted(out_, name);
  out_.push_back(':');
  after_value_ = false;
  return *this;
}

Writer& Writer::string(std::string_view text) {
  separate();
  append_quoted(out_, text);
  after_value_ = true;
  return *this;
}

Writer& Writer::number(std::uint64_t value) {
  separate();
  // The largest uint64, 18446744073709551615, has 20 digits, so this buffer always suffices.
  char digits[20];
  out_.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  after_value_ = true;
  return *this;
}

Writer& Writer::boolean(bool value) { return raw(value ? "true" : "false"); }

Writer& Writer::null() { return raw("null"); }

Writer& Writer::raw(std::string_view json) {
  separate();
  out_.append(json);
  after_value_ = true;
  return *this;
}

}  // namespace quorvalent::json
