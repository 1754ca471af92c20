/*
 * Decodes the content of an already validated JSON string to UTF-8, and finds where such a string
 * ends. Neither re-checks syntax: both rely on the text having passed the scanner.
 */
#include "json/string_content.hpp"

#include <cstdint>
#include <cstring>

namespace quorvalent::json {
namespace {

unsigned hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  // Anything not a digit or lower-case letter is taken as 'A'-'F', which holds for validated hex
  // digits.
  return static_cast<unsigned>(c - 'A' + 10);
}

// The four hex digits after "\u" at `at` (which points at the backslash).
unsigned code_unit(std::string_view text, std::size_t at) {
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) unit = unit << 4 | hex_value(text[i]);
  return unit;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    // Example 0xe9: 0xc0|3 gives 0xc3, and 0x80|0x29 gives 0xa9.
    out.push_back(static_cast<char>(0xc0 | cp >> 6));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xe0 | cp >> 12));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  } else {
    out.push_back(static_cast<char>(0xf0 | cp >> 18));
    out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3f)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
  }
}

bool is_unicode_escape(std::string_view text, std::size_t at) {
  return at + 6 <= text.size() && text[at] == '\\' && text[at + 1] == 'u';
}

}  // namespace

std::optional<std::size_t> decode_string(std::string_view content, std::string& out) {
  out.reserve(out.size() + content.size());
  std::size_t at = 0;
  while (at < content.size()) {
    // Plain runs between backslashes are appended in one piece.
    const void* found = std::memchr(content.data() + at, '\\', content.size() - at);
    std::size_t escape =
        found ? static_cast<std::size_t>(static_cast<const char*>(found) - content.data()) : content.size();
    out.append(content.substr(at, escape - at));
    if (escape == content.size()) break;
    // A validated content never ends in a lone backslash, so the escape's kind byte exists.
    char kind = content[escape + 1];
    at = escape + 2;
    switch (kind) {
      case 'b': out.push_back('\b'); break;
      case 'f': out.push_back('\f'); break;
      case 'n': out.push_back('\n'); break;
      case 'r': out.push_back('\r'); break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        std::uint32_t unit = code_unit(content, escape);
        at = escape + 6;
        if (unit >= 0xdc00 && unit <= 0xdfff) return escape;
        if (unit >= 0xd800 && unit <= 0xdbff) {
          if (!is_unicode_escape(content, at)) return escape;
          std::uint32_t low = code_unit(content, at);
          if (low < 0xdc00 || low > 0xdfff) return escape;
          unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
          at += 6;
        }
        append_utf8(out, unit);
        break;
      }
      default: out.push_back(kind); break;  // '"', '\\' or '/'
    }
  }
  return std::nullopt;
}

std::size_t string_end(std::string_view text) {
  std::size_t at = 1;
  for (;;) {
    auto* quote = static_cast<const char*>(std::memchr(text.data() + at, '"', text.size() - at));
    std::size_t end = static_cast<std::size_t>(quote - text.data());
    // The quote closes the string unless an odd run of backslashes escapes it.
    std::size_t backslashes = 0;
    while (text[end - 1 - backslashes] == '\\') ++backslashes;
    if (backslashes % 2 == 0) return end + 1;
    at = end + 1;
  }
}

}  // namespace quorvalent::json
