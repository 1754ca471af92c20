#include "json/scanner.hpp"

#include <utility>
#include <vector>

namespace quorvalent::json {
namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Length of the well-formed UTF-8 sequence at `at`, or 0 (Unicode's table of well-formed byte
// sequences: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t utf8_sequence(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) -> unsigned { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0x100; };
  unsigned b0 = byte(at);
  auto in = [](unsigned b, unsigned lo, unsigned hi) { return b >= lo && b <= hi; };
  if (in(b0, 0xc2, 0xdf)) return in(byte(at + 1), 0x80, 0xbf) ? 2 : 0;
  if (in(b0, 0xe0, 0xef)) {
    unsigned lo = b0 == 0xe0 ? 0xa0 : 0x80, hi = b0 == 0xed ? 0x9f : 0xbf;
    return in(byte(at + 1), lo, hi) && in(byte(at + 2), 0x80, 0xbf) ? 3 : 0;
  }
  if (in(b0, 0xf0, 0xf4)) {
    unsigned lo = b0 == 0xf0 ? 0x90 : 0x80, hi = b0 == 0xf4 ? 0x8f : 0xbf;
    return in(byte(at + 1), lo, hi) && in(byte(at + 2), 0x80, 0xbf) && in(byte(at + 3), 0x80, 0xbf) ? 4 : 0;
  }
  return 0;
}

class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  std::optional<Fault> run() {
    skip_space();
    if (!value()) return fault_;
    while (!open_.empty()) {
      if (!next()) return fault_;
    }
    skip_space();
    if (at_ < text_.size()) return Fault{"trailing characters", at_};
    return std::nullopt;
  }

 private:
  bool fail(const char* what, std::size_t at) {
    fault_ = Fault{what, at};
    return false;
  }
  bool at_end() const { return at_ >= text_.size(); }
  unsigned char peek() const { return static_cast<unsigned char>(text_[at_]); }
  void skip_space() {
    while (!at_end() && is_space(peek())) ++at_;
  }

  // Reads one value at `at_`. A container is only opened here and its members are read by
  // next(), so deep nesting grows a vector, never the native stack.
  bool value() {
    if (at_end()) return fail("EOF while parsing a value", at_);
    if (open_.size() >= kMaxDepth) return fail("recursion limit exceeded", at_);
    switch (peek()) {
      case '{':
      case '[':
        open_.push_back(static_cast<char>(peek()));
        ++at_;
        first_ = true;
        return true;
      case '"': return string();
      case 't': return literal("true");
      case 'f': return literal("false");
      case 'n': return literal("null");
      default:
        if (peek() == '-' || is_digit(peek())) return number();
        return fail("expected value", at_);
    }
  }

  // One step inside the innermost open container: its first member or element, or a comma and
  // the next one, or its end.
  bool next() {
    const bool object = open_.back() == '{';
    const char close = object ? '}' : ']';
    const bool first = std::exchange(first_, false);
    skip_space();
    if (at_end()) return fail(object ? "EOF while parsing an object" : "EOF while parsing a list", at_);
    if (peek() == close) {
      ++at_;
      open_.pop_back();
      return true;
    }
    if (!first) {
      if (peek() != ',') return fail(object ? "expected `,` or `}`" : "expected `,` or `]`", at_);
      ++at_;
      skip_space();
      if (at_end()) return fail(object ? "EOF while parsing an object" : "EOF while parsing a value", at_);
      if (peek() == close) return fail("trailing comma", at_);
    }
    return object ? member() : value();
  }

  bool member() {
    if (peek() != '"') return fail("key must be a string", at_);
    if (!string()) return false;
    skip_space();
    if (at_end()) return fail("EOF while parsing an object", at_);
    if (peek() != ':') return fail("expected `:`", at_);
    ++at_;
    skip_space();
    return value();
  }

  bool literal(std::string_view word) {
    for (char expected : word) {
      if (at_end()) return fail("EOF while parsing a value", at_);
      if (text_[at_] != expected) return fail("expected ident", at_);
      ++at_;
    }
    return true;
  }

  bool digits() {
    if (at_end()) return fail("EOF while parsing a number", at_);
    if (!is_digit(peek())) return fail("invalid number", at_);
    while (!at_end() && is_digit(peek())) ++at_;
    return true;
  }

  bool number() {
    if (peek() == '-') ++at_;
    if (at_end()) return fail("EOF while parsing a number", at_);
    if (peek() == '0') {
      ++at_;
      if (!at_end() && is_digit(peek())) return fail("invalid number", at_);
    } else if (!digits()) {
      return false;
    }
    if (!at_end() && peek() == '.') {
      ++at_;
      if (!digits()) return false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++at_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++at_;
      if (!digits()) return false;
    }
    return true;
  }

  bool string() {
    ++at_;  // the opening quote
    for (;;) {
      if (at_end()) return fail("EOF while parsing a string", at_);
      unsigned char c = peek();
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return fail("control character (\\u0000-\\u001F) found while parsing a string", at_);
      if (c == '\\') {
        if (!escape()) return false;
        continue;
      }
      if (c < 0x80) {
        ++at_;
        continue;
      }
      std::size_t length = utf8_sequence(text_, at_);
      if (length == 0) return fail("invalid UTF-8", at_);
      at_ += length;
    }
  }

  bool escape() {
    ++at_;  // the backslash
    if (at_end()) return fail("EOF while parsing a string", at_);
    switch (peek()) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': ++at_; return true;
      case 'u':
        ++at_;
        for (int i = 0; i < 4; ++i) {
          if (at_end()) return fail("EOF while parsing a string", at_);
          if (!is_hex(peek())) return fail("invalid escape", at_);
          ++at_;
        }
        return true;
      default: return fail("invalid escape", at_);
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
  std::vector<char> open_;
  bool first_ = false;  // the innermost container was just opened
  std::optional<Fault> fault_;
};

}  // namespace

std::optional<Fault> find_fault(std::string_view text) { return Scanner(text).run(); }

}  // namespace quorvalent::json
