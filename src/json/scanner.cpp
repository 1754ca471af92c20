/*
 * Checks a JSON text in one forward pass and reports the first fault with its byte offset,
 * building nothing but one bit per open container. Scanner::run alternates between expecting a
 * value and closing the containers that value completes. key, string, escape, number and literal
 * each move the shared cursor p_ and, on failure, leave a fault at the cursor's offset in fault_.
 * ContainerStack tells run which closing bracket and which fault text apply at the current level.
 * find_fault makes a fresh Scanner for each text.
 */
#include "json/scanner.hpp"

#include <array>
#include <cstring>
#include <vector>

#include "common/utf8_step.hpp"

namespace quorvalent::json {
namespace {

// Which kind of container each open level is: one bit per level, kept inline for any depth a
// real message has and spilled to the heap beyond.
class ContainerStack {
 public:
  bool empty() const { return depth_ == 0; }
  std::size_t depth() const { return depth_; }

  void push(bool is_object) {
    const std::size_t word = depth_ / 64;
    // A spill word is appended only when depth first reaches the end of the words already held.
    // After a pop and a push, the old word is reused.
    if (word >= inline_.size() && word - inline_.size() == spilled_.size()) spilled_.push_back(0);
    std::uint64_t& bits = word < inline_.size() ? inline_[word] : spilled_[word - inline_.size()];
    const std::uint64_t bit = std::uint64_t{1} << (depth_ % 64);
    // The bit is cleared for an array because a reused word may still hold an object bit from a
    // popped level.
    bits = is_object ? (bits | bit) : (bits & ~bit);
    ++depth_;
  }

  bool top_is_object() const {
    // Requires a non-empty stack; run checks empty() first. Example: depth 70 gives level 69, word
    // 1, bit 5.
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

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }
// OR with 0x20 maps 'A'-'F' onto 'a'-'f', so one range test covers both cases, and no other byte
// lands in that range.
bool is_hex(std::uint8_t c) { return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

// Eight bytes at a time: does any of them need a closer look (a quote, a backslash, a control
// character or a byte of a multi-byte sequence)?
bool needs_attention(std::uint64_t bytes) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHighs = 0x8080808080808080ull;
  // Nonzero exactly when some byte of v is zero. XOR with the quote repeated in every byte zeroes
  // just the quote bytes.
  auto has_zero = [](std::uint64_t v) { return (v - kOnes) & ~v & kHighs; };
  const std::uint64_t quote = has_zero(bytes ^ (kOnes * '"'));
  const std::uint64_t backslash = has_zero(bytes ^ (kOnes * '\\'));
  const std::uint64_t control = (bytes - kOnes * 0x20) & ~bytes & kHighs;  // a byte below 0x20
  // Any byte of 0x80 or above starts or continues a multi-byte sequence, which must go through the
  // UTF-8 check.
  const std::uint64_t high = bytes & kHighs;
  return (quote | backslash | control | high) != 0;
}

// One pass over the text, in a loop rather than by recursion: a container is opened by pushing
// one bit, so hostile nesting grows a bit stack, never the native one. The inner steps give
// false on a fault, which they leave in fault_.
class Scanner {
 public:
  Scanner(std::string_view text, std::size_t max_depth)
      : begin_(reinterpret_cast<const std::uint8_t*>(text.data())),
        p_(begin_),
        end_(begin_ + text.size()),
        max_depth_(max_depth) {}

  std::optional<Fault> run() {
    skip_space();
    for (;;) {
      // Here a value is expected.
      if (p_ == end_) return fault("EOF while parsing a value");
      // This is checked before every value, scalars included. With a limit of 1024, a value inside
      // 1023 containers passes and one inside 1024 fails.
      if (containers_.depth() >= max_depth_) return fault("recursion limit exceeded");
      switch (*p_) {
        case '{':
          ++p_;
          containers_.push(true);
          skip_space();
          if (p_ == end_) return fault("EOF while parsing an object");
          if (*p_ != '}') {
            if (!key()) return fault_;
            // The first member's value is scanned by going back to the top of the loop, where the
            // depth check applies to it.
            continue;
          }
          ++p_;
          containers_.pop();
          break;
        case '[':
          ++p_;
          containers_.push(false);
          skip_space();
          if (p_ == end_) return fault("EOF while parsing a list");
          // A non-empty array's first element is scanned by going back to the top. An empty
          // container is pushed and popped again here, so the closing loop sees the enclosing
          // level.
          if (*p_ != ']') continue;
          ++p_;
          containers_.pop();
          break;
        case '"':
          if (!string()) return fault_;
          break;
        case 't':
          if (!literal("true")) return fault_;
          break;
        case 'f':
          if (!literal("false")) return fault_;
          break;
        case 'n':
          if (!literal("null")) return fault_;
          break;
        default:
          if (*p_ != '-' && !is_digit(*p_)) return fault("expected value");
          if (!number()) return fault_;
          break;
      }
      // A value is complete: close containers until one wants another member or element.
      for (;;) {
        skip_space();
        if (containers_.empty()) {
          if (p_ != end_) return fault("trailing characters");
          return std::nullopt;
        }
        const bool in_object = containers_.top_is_object();
        const char close = in_object ? '}' : ']';
        if (p_ == end_) return fault(in_object ? "EOF while parsing an object" : "EOF while parsing a list");
        if (*p_ == close) {
          ++p_;
          containers_.pop();
          continue;
        }
        if (*p_ != ',') return fault(in_object ? "expected `,` or `}`" : "expected `,` or `]`");
        ++p_;
        skip_space();
        if (p_ == end_) return fault(in_object ? "EOF while parsing an object" : "EOF while parsing a value");
        // This is tested before the key, so `{"a":1,}` reads "trailing comma" and not "key must be
        // a string".
        if (*p_ == close) return fault("trailing comma");
        if (in_object && !key()) return fault_;
        break;
      }
    }
  }

 private:
  std::optional<Fault> fault(const char* what) {
    set_fault(what);
    return fault_;
  }
  // The offset is the cursor's, so a fault points at the offending byte, or at the end of the text
  // for EOF.
  bool set_fault(const char* what) {
    fault_ = Fault{what, static_cast<std::size_t>(p_ - begin_)};
    return false;
  }

  void skip_space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  // A member's name and its colon, leaving the scanner before the member's value.
  bool key() {
    if (*p_ != '"') return set_fault("key must be a string");
    if (!string()) return false;
    skip_space();
    if (p_ == end_) return set_fault("EOF while parsing an object");
    if (*p_ != ':') return set_fault("expected `:`");
    ++p_;
    skip_space();
    return true;
  }

  bool literal(std::string_view word) {
    // The fast path compares the whole word at once. Otherwise it goes byte by byte to place the
    // fault: "tru" at the end gives EOF, "trve" gives "expected ident" at 'v'.
    if (static_cast<std::size_t>(end_ - p_) >= word.size() && std::memcmp(p_, word.data(), word.size()) == 0) {
      p_ += word.size();
      return true;
    }
    for (char expected : word) {
      if (p_ == end_) return set_fault("EOF while parsing a value");
      if (*p_ != static_cast<std::uint8_t>(expected)) return set_fault("expected ident");
      ++p_;
    }
    return true;
  }

  bool digits() {
    if (p_ == end_) return set_fault("EOF while parsing a number");
    if (!is_digit(*p_)) return set_fault("invalid number");
    while (p_ < end_ && is_digit(*p_)) ++p_;
    return true;
  }

  bool number() {
    if (*p_ == '-') ++p_;
    if (p_ == end_) return set_fault("EOF while parsing a number");
    // Example "-01": the zero is consumed, then '1' gives "invalid number" at its own offset.
    if (*p_ == '0') {
      ++p_;  // a leading zero stands alone
      if (p_ < end_ && is_digit(*p_)) return set_fault("invalid number");
    } else if (!digits()) {
      return false;
    }
    if (p_ < end_ && *p_ == '.') {
      ++p_;
      // "1." at the end of the text gives "EOF while parsing a number"; "1.x" gives "invalid
      // number" at 'x'.
      if (!digits()) return false;
    }
    if (p_ < end_ && (*p_ == 'e' || *p_ == 'E')) {
      ++p_;
      if (p_ < end_ && (*p_ == '+' || *p_ == '-')) ++p_;
      if (!digits()) return false;
    }
    return true;
  }

  bool string() {
    ++p_;  // the opening quote
    for (;;) {
      // Blocks are read only while eight bytes remain, so this never touches a byte past end_. A
      // flagged block and the tail are handled one byte at a time, then block reading resumes.
      while (end_ - p_ >= 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, p_, 8);
        if (needs_attention(bytes)) break;
        p_ += 8;
      }
      if (p_ == end_) return set_fault("EOF while parsing a string");
      const std::uint8_t c = *p_;
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c < 0x20) return set_fault("control character (\\u0000-\\u001F) found while parsing a string");
      if (c == '\\') {
        if (!escape()) return false;
      } else if (c < 0x80) {
        ++p_;
      } else {
        const Utf8Step step = next_utf8_step(p_, end_);
        if (!step.valid) return set_fault("invalid UTF-8");
        p_ += step.length;
      }
    }
  }

  bool escape() {
    ++p_;  // the backslash
    if (p_ == end_) return set_fault("EOF while parsing a string");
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
        ++p_;
        // Exactly four hex digits are required. Surrogate pairing is not checked here.
        for (int i = 0; i < 4; ++i) {
          if (p_ == end_) return set_fault("EOF while parsing a string");
          if (!is_hex(*p_)) return set_fault("invalid escape");
          ++p_;
        }
        return true;
      default: return set_fault("invalid escape");
    }
  }

  const std::uint8_t* const begin_;
  const std::uint8_t* p_;
  const std::uint8_t* const end_;
  const std::size_t max_depth_;
  ContainerStack containers_;
  std::optional<Fault> fault_;
};

}  // namespace

std::optional<Fault> find_fault(std::string_view text, std::size_t max_depth) { return Scanner(text, max_depth).run(); }

}  // namespace quorvalent::json
