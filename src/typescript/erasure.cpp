/*
 * Produces a copy of TypeScript source in which given byte ranges are blanked. apply_erasures
 * sorts the ranges, copies the text between them unchanged and hands each range to blank_into.
 * blank_into keeps line breaks and writes spaces sized by character_at, so the UTF-16 columns of
 * the remaining text stay where they were.
 */
#include "typescript/erasure.hpp"

#include <algorithm>

namespace quorvalent::typescript {
namespace {

// Length of the UTF-8 sequence that starts with `lead`, and how many UTF-16 units it stands for.
struct Character {
  std::uint32_t bytes;
  std::uint32_t units;
};

Character character_at(std::string_view s, std::uint32_t at) {
  const auto lead = static_cast<unsigned char>(s[at]);
  auto continuation = [&](std::uint32_t i) {
    return at + i < s.size() && (static_cast<unsigned char>(s[at + i]) & 0xC0) == 0x80;
  };
  if (lead >= 0xC2 && lead < 0xE0 && continuation(1)) return {2, 1};
  if (lead >= 0xE0 && lead < 0xF0 && continuation(1) && continuation(2)) return {3, 1};
  // A four-byte sequence is a code point above U+FFFF, which is a surrogate pair in UTF-16 and so
  // counts as two units; a stray or truncated lead byte counts as one byte and one unit.
  if (lead >= 0xF0 && lead < 0xF5 && continuation(1) && continuation(2) && continuation(3)) return {4, 2};
  return {1, 1};
}

bool is_line_separator(std::string_view s, std::uint32_t at) {
  // U+2028 and U+2029 are E2 80 A8 and E2 80 A9.
  return at + 2 < s.size() && static_cast<unsigned char>(s[at]) == 0xE2 &&
         static_cast<unsigned char>(s[at + 1]) == 0x80 &&
         (static_cast<unsigned char>(s[at + 2]) == 0xA8 || static_cast<unsigned char>(s[at + 2]) == 0xA9);
}

void blank_into(std::string& out, std::string_view source, std::uint32_t from, std::uint32_t to, char first,
                char last) {
  std::uint32_t at = from;
  bool at_first = true;
  while (at < to) {
    const char c = source[at];
    if (c == '\n' || c == '\r') {
      out.push_back(c);
      ++at;
    } else if (is_line_separator(source, at)) {
      out.append(source.substr(at, 3));
      at += 3;
    } else {
      const auto character = character_at(source, at);
      const bool is_last = at + character.bytes >= to;
      if (at_first && first != 0) {
        out.push_back(first);
        // For a four-byte character the replacement takes one unit and a space fills the other,
        // e.g. an emoji under first ';' becomes ";" plus one space.
        out.append(character.units - 1, ' ');
      } else if (is_last && last != 0) {
        out.append(character.units - 1, ' ');
        out.push_back(last);
      } else {
        out.append(character.units, ' ');
      }
      at += character.bytes;
    }
    at_first = false;
  }
}

}  // namespace

std::string apply_erasures(std::string_view source, std::vector<Erasure> erasures) {
  std::stable_sort(erasures.begin(), erasures.end(),
                   [](const Erasure& a, const Erasure& b) { return a.start < b.start; });
  std::string out;
  out.reserve(source.size());
  std::uint32_t copied = 0;
  for (const auto& erasure : erasures) {
    const auto end = std::min<std::uint32_t>(erasure.end, static_cast<std::uint32_t>(source.size()));
    // An erasure that overlaps an earlier one is cut to start where that one ended, e.g. [2,8)
    // then [5,10) blanks [2,8) and [8,10). One lying wholly inside an earlier erasure is skipped
    // by the check below.
    const auto start = std::max(erasure.start, copied);
    if (start >= end) continue;
    out.append(source.substr(copied, start - copied));
    blank_into(out, source, start, end, erasure.first, erasure.last);
    copied = end;
  }
  out.append(source.substr(copied));
  return out;
}

}  // namespace quorvalent::typescript
