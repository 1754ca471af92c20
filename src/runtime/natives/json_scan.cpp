/*
 * Validates JSON text in one forward pass without building any values. Scanner walks a byte
 * pointer through the text with loops instead of recursion. The outer loop expects a value. The
 * inner loop closes finished containers and decides whether a comma leads to a key or straight to
 * a value. ContainerStack records one bit per open level, object or array, so the right closer and
 * the need for a key are known at every point. Strings take an eight-byte fast path and drop to
 * byte-by-byte checks for escapes, control bytes and UTF-8.
 */
#include "runtime/natives/json_scan.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/natives/utf8.hpp"

namespace quorvalent::runtime {
namespace {

// Which kind of container each open level is: one bit per level, kept inline for any depth a
// real message has.
class ContainerStack {
 public:
  bool empty() const { return depth_ == 0; }

  // Level n lives in bit n % 64 of word n / 64. The first 64 words are inline; a word is appended
  // to spilled_ the first time the depth reaches it, so level 4096 (word 64) adds the first
  // spilled word. Words are never removed, so a later deep pass reuses them.
  void push(bool is_object) {
    const std::size_t word = depth_ / 64;
    if (word >= inline_.size() && word - inline_.size() == spilled_.size()) spilled_.push_back(0);
    std::uint64_t& bits = word < inline_.size() ? inline_[word] : spilled_[word - inline_.size()];
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    bits = is_object ? (bits | bit) : (bits & ~bit);
    ++depth_;
  }

  // Precondition: at least one level is open; scan() calls this only after checking empty().
  bool top_is_object() const {
    const std::size_t level = depth_ - 1;
    const std::size_t word = level / 64;
    const std::uint64_t bits = word < inline_.size() ? inline_[word] : spilled_[word - inline_.size()];
    return (bits >> (level % 64)) & 1;
  }

  void pop() { --depth_; }

 private:
  std::array<std::uint64_t, 64> inline_{};  // 4096 levels
  std::vector<std::uint64_t> spilled_;
  std::size_t depth_ = 0;
};

class Scanner {
 public:
  explicit Scanner(std::string_view text)
      : p_(reinterpret_cast<const std::uint8_t*>(text.data())), end_(p_ + text.size()) {}

  // True only when exactly one value is followed by whitespace to the end. An empty {} or [] is
  // consumed whole as a finished value, so no level is pushed for it.
  bool scan() {
    skip_whitespace();
    for (;;) {
      // Here a value is expected.
      if (p_ == end_) return false;
      switch (*p_) {
        case '{':
          ++p_;
          skip_whitespace();
          if (p_ < end_ && *p_ == '}') {
            ++p_;
            break;
          }
          // A non-empty object must start with a key; the outer loop then resumes at that member's
          // value.
          containers_.push(true);
          if (!scan_key()) return false;
          continue;
        case '[':
          ++p_;
          skip_whitespace();
          if (p_ < end_ && *p_ == ']') {
            ++p_;
            break;
          }
          containers_.push(false);
          // Arrays need no key: the next round of the outer loop reads the first element.
          continue;
        case '"':
          if (!scan_string()) return false;
          break;
        case 't':
          if (!scan_literal("true", 4)) return false;
          break;
        case 'f':
          if (!scan_literal("false", 5)) return false;
          break;
        case 'n':
          if (!scan_literal("null", 4)) return false;
          break;
        // Anything else is tried as a number, which also rejects bytes that can start no value.
        default:
          if (!scan_number()) return false;
          break;
      }
      // A value is complete: close containers until one wants another member.
      for (;;) {
        skip_whitespace();
        // With no container open the top value is done, so only the end of text may follow; "1 2"
        // fails here.
        if (containers_.empty()) return p_ == end_;
        if (p_ == end_) return false;
        const bool in_object = containers_.top_is_object();
        if (*p_ == ',') {
          ++p_;
          skip_whitespace();
          // In an object a comma must lead to another key; in an array the next value is read
          // directly by the outer loop.
          if (in_object && !scan_key()) return false;
          break;
        }
        // Only the closer of the innermost container is accepted, so [1} fails.
        if (*p_ != (in_object ? '}' : ']')) return false;
        ++p_;
        containers_.pop();
      }
    }
  }

 private:
  void skip_whitespace() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // A member's name and its colon, leaving the scanner before the member's value.
  bool scan_key() {
    if (p_ == end_ || *p_ != '"' || !scan_string()) return false;
    skip_whitespace();
    if (p_ == end_ || *p_ != ':') return false;
    ++p_;
    skip_whitespace();
    return true;
  }

  bool scan_literal(const char* word, std::size_t length) {
    if (static_cast<std::size_t>(end_ - p_) < length || std::memcmp(p_, word, length) != 0) return false;
    p_ += length;
    return true;
  }

  static bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

  bool scan_digits() {
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ < end_ && is_digit(*p_)) ++p_;
    return true;
  }

  // Optional minus, then an integer part, an optional fraction and an optional exponent. For "01"
  // only the 0 is consumed; the caller then fails on the 1. "1." fails because digits must follow
  // the dot.
  bool scan_number() {
    if (*p_ == '-') ++p_;
    if (p_ == end_) return false;
    if (*p_ == '0') {
      ++p_;  // a leading zero stands alone
    } else if (!scan_digits()) {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      if (!scan_digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!scan_digits()) return false;
    }
    return true;
  }

  // c | 0x20 folds ASCII upper case onto lower case, so both 'A'-'F' and 'a'-'f' pass.
  static bool is_hex(std::uint8_t c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

  // Eight bytes at a time: does any of them need a closer look (a quote, a backslash, a
  // control character or a byte of a multi-byte sequence)?
  static bool needs_attention(std::uint64_t bytes) {
    // Every byte lane is tested the same way, so the native byte order of the memcpy'd word does
    // not matter. A true result only sends the scan to the exact single-byte checks, so the fast
    // path must simply never miss a byte that needs attention.
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHighs = 0x8080808080808080ull;
    // Nonzero when some byte of v is zero. XOR with the target byte repeated eight times turns
    // matching bytes into zeros.
    auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
    const std::uint64_t quote = has_zero(bytes ^ (kOnes * '"'));
    const std::uint64_t backslash = has_zero(bytes ^ (kOnes * '\\'));
    const std::uint64_t control = (bytes - kOnes * 0x20) & ~bytes & kHighs;  // a byte below 0x20
    // Bytes of 0x80 and up start or continue a multi-byte sequence and must pass the UTF-8 check.
    const std::uint64_t high = bytes & kHighs;
    return (quote | backslash | control | high) != 0;
  }

  bool scan_string() {
    ++p_;  // the opening quote
    for (;;) {
      // Skips eight plain bytes at a time. With fewer than eight left, or a flagged word, the
      // checks below advance by one byte, one escape or one UTF-8 sequence, then the fast path
      // resumes.
      while (end_ - p_ >= 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p_, 8);
        if (needs_attention(bytes)) break;
        p_ += 8;
      }
      if (p_ == end_) return false;
      const std::uint8_t c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      // Raw control characters are not allowed inside strings; they must be written as escapes.
      if (c < 0x20) return false;
      if (c == '\\') {
        if (!scan_escape()) return false;
      } else if (c < 0x80) {
        ++p_;
      } else {
        // next_utf8_step reports whether a well-formed sequence starts here and how many bytes it
        // spans.
        const Utf8Step step = next_utf8_step(p_, end_);
        if (!step.valid) return false;
        p_ += step.length;
      }
    }
  }

  bool scan_escape() {
    ++p_;  // the backslash
    if (p_ == end_) return false;
    switch (*p_) {
      case '"':
      case '\\':
      case '/':
      case 'b':
      case 'f':
      case 'n':
      case 'r':
      case 't': ++p_; return true;
      case 'u':
        if (end_ - p_ < 5) return false;
        for (int i = 1; i <= 4; ++i)
          if (!is_hex(p_[i])) return false;
        p_ += 5;
        return true;
      default: return false;
    }
  }

  const std::uint8_t* p_;
  const std::uint8_t* const end_;
  ContainerStack containers_;
};

}  // namespace

// Each call gets a fresh scanner, so the container stack always starts empty.
bool is_one_json_value(std::string_view text) { return Scanner(text).scan(); }

}  // namespace quorvalent::runtime
