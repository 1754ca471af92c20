/*
 * Recursive-descent reader behind Json::parse, and Json's accessors. JsonReader moves one cursor,
 * at_, over a string_view. Each read_value fills a Json's type and decoded fields, then stores the
 * exact slice it consumed as raw_. A fault throws runtime_error with the byte offset and up to the
 * first 300 bytes of text. Lookups that miss return one shared static null value, while typed
 * reads throw on a type mismatch.
 */
#include "support/json.hpp"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace quorvalent::testing {

// Holds only a view, so the text must outlive the reader; parse keeps it alive for the whole read.
class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // The text must be exactly one value with optional white space around it; "1 2" fails with "text
  // after the value".
  Json document() {
    Json value = read_value(0);
    skip_space();
    if (at_ != text_.size()) fault("text after the value");
    return value;
  }

 private:
  [[noreturn]] void fault(const std::string& what) const {
    throw std::runtime_error("test JSON: " + what + " at byte " + std::to_string(at_) +
                             " of: " + std::string(text_.substr(0, 300)));
  }

  void skip_space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  char peek() {
    if (at_ >= text_.size()) fault("unexpected end");
    return text_[at_];
  }

  // substr clamps at the end, so a word cut short by the input fails instead of reading past it.
  void expect(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) fault("expected " + std::string(word));
    at_ += word.size();
  }

  Json read_value(int depth) {
    // Caps nesting at 512 levels, so deeply nested input throws instead of exhausting the stack.
    if (depth > 512) fault("nesting too deep");
    skip_space();
    // skip_space has already run, so raw_ starts at the value itself, without leading white space.
    const std::size_t start = at_;
    Json value;
    switch (peek()) {
      // null leaves the default type, so only the word is checked.
      case 'n': expect("null"); break;
      case 't':
        expect("true");
        value.type_ = Json::Type::boolean;
        value.boolean_ = true;
        break;
      case 'f':
        expect("false");
        value.type_ = Json::Type::boolean;
        break;
      case '"':
        value.type_ = Json::Type::string;
        value.text_ = read_string();
        break;
      case '[':
        value.type_ = Json::Type::array;
        ++at_;
        skip_space();
        if (peek() == ']') {
          ++at_;
          break;
        }
        for (;;) {
          value.items_.push_back(read_value(depth + 1));
          skip_space();
          if (peek() == ']') {
            ++at_;
            break;
          }
          // After a comma, a ']' reaches the default case and fails as an unexpected character, so
          // a trailing comma is rejected.
          expect(",");
        }
        break;
      case '{':
        value.type_ = Json::Type::object;
        ++at_;
        skip_space();
        if (peek() == '}') {
          ++at_;
          break;
        }
        for (;;) {
          skip_space();
          if (peek() != '"') fault("expected a member name");
          std::string key = read_string();
          skip_space();
          expect(":");
          // Duplicate keys are all kept in order; operator[] and has find the first.
          value.members_.emplace_back(std::move(key), read_value(depth + 1));
          skip_space();
          if (peek() == '}') {
            ++at_;
            break;
          }
          expect(",");
        }
        break;
      // Any run of the characters +-0123456789.eE that strtod consumes entirely is taken as a
      // number. "+1" and "1." pass, while "1-2" fails with "bad number".
      default: {
        value.type_ = Json::Type::number;
        std::size_t end = at_;
        while (end < text_.size() && std::string_view("+-0123456789.eE").find(text_[end]) != std::string_view::npos)
          ++end;
        if (end == at_) fault("unexpected character");
        std::string digits(text_.substr(at_, end - at_));
        char* parsed_end = nullptr;
        value.number_ = std::strtod(digits.c_str(), &parsed_end);
        if (parsed_end != digits.c_str() + digits.size()) fault("bad number");
        at_ = end;
      }
    }
    value.raw_ = std::string(text_.substr(start, at_ - start));
    return value;
  }

  // Encodes one code point as 1 to 4 UTF-8 bytes, so 0xE9 becomes C3 A9.
  void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | code >> 6);
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | code >> 12);
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | code >> 18);
      out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }

  std::uint32_t read_hex4() {
    if (at_ + 4 > text_.size()) fault("short \\u escape");
    std::uint32_t code = 0;
    for (int i = 0; i < 4; ++i) {
      char c = text_[at_++];
      code <<= 4;
      if (c >= '0' && c <= '9')
        code |= static_cast<std::uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'f')
        code |= static_cast<std::uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F')
        code |= static_cast<std::uint32_t>(c - 'A' + 10);
      else
        fault("bad \\u escape");
    }
    return code;
  }

  // The length of the text from here up to the next quote or backslash (or the end).
  std::size_t plain_run() const {
    const char* from = text_.data() + at_;
    const std::size_t left = text_.size() - at_;
    // The quote is found first, and the backslash is searched for only up to it, so neither scan
    // runs past the string's end.
    const void* quote = std::memchr(from, '"', left);
    const std::size_t until = quote ? static_cast<std::size_t>(static_cast<const char*>(quote) - from) : left;
    const void* backslash = std::memchr(from, '\\', until);
    return backslash ? static_cast<std::size_t>(static_cast<const char*>(backslash) - from) : until;
  }

  std::string read_string() {
    ++at_;  // the opening quote
    std::string out;
    for (;;) {
      // A run without escapes is taken whole: a frame may carry tens of kilobytes of base64.
      const std::size_t run = plain_run();
      out.append(text_.substr(at_, run));
      at_ += run;
      // peek throws when the text ends before the closing quote.
      char c = peek();
      ++at_;
      if (c == '"') return out;
      char escape = peek();
      ++at_;
      switch (escape) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          std::uint32_t code = read_hex4();
          if (code >= 0xD800 && code < 0xDC00 && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            std::uint32_t low = read_hex4();
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          append_utf8(out, code);
          break;
        }
        default: fault("bad escape");
      }
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

namespace {
// The one null value that every missed lookup returns by reference.
const Json& null_json() {
  static const Json null;
  return null;
}
[[noreturn]] void wrong_type(const Json& value, const char* wanted) {
  throw std::runtime_error(std::string("test JSON: wanted ") + wanted + ", got " + value.raw());
}
}  // namespace

Json Json::parse(std::string_view text) { return JsonReader(text).document(); }

bool Json::has(std::string_view key) const {
  for (const auto& [name, value] : members_)
    if (name == key) return true;
  return false;
}

const Json& Json::operator[](std::string_view key) const {
  for (const auto& [name, value] : members_)
    if (name == key) return value;
  return null_json();
}

// An index past the end gives null, as for a missing member.
const Json& Json::operator[](std::size_t index) const { return index < items_.size() ? items_[index] : null_json(); }

// Counts members for an object and items otherwise, so every scalar has size 0.
std::size_t Json::size() const { return type_ == Type::object ? members_.size() : items_.size(); }

const std::string& Json::str() const {
  if (type_ != Type::string) wrong_type(*this, "a string");
  return text_;
}

double Json::number() const {
  if (type_ != Type::number) wrong_type(*this, "a number");
  return number_;
}

// Truncates toward zero, so 2.9 gives 2; a non-number throws through number().
std::int64_t Json::integer() const { return static_cast<std::int64_t>(number()); }

bool Json::boolean() const {
  if (type_ != Type::boolean) wrong_type(*this, "a boolean");
  return boolean_;
}

}  // namespace quorvalent::testing
