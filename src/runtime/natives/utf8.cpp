/*
 * Converts bytes or UTF-16 units to UTF-8 in a std::string. utf8_decode copies ASCII runs and
 * valid sequences unchanged, and either fails or substitutes U+FFFD for ill-formed ones.
 * utf16_to_utf8 joins surrogate pairs and encodes each code point with append_code_point.
 */
#include "runtime/natives/utf8.hpp"

namespace quorvalent::runtime {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";

// Picks one to four bytes by magnitude. For example, U+00E9 gives 0xC0 | (0xE9 >> 6) = 0xC3, then
// 0x80 | (0xE9 & 0x3F) = 0xA9.
void append_code_point(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

Result<std::string> utf8_decode(std::span<const std::uint8_t> bytes, Utf8Errors errors) {
  std::string text;
  // Valid input is copied byte for byte, so the input size is its exact output size. Replacements
  // can make the output larger.
  text.reserve(bytes.size());
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  while (p < end) {
    // Copy runs of ASCII in one go; they are most of most texts.
    const std::uint8_t* run = p;
    while (run < end && *run < 0x80) ++run;
    text.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run - p));
    p = run;
    if (p == end) break;
    const Utf8Step step = next_utf8_step(p, end);
    if (step.valid) {
      text.append(reinterpret_cast<const char*>(p), step.length);
    } else if (errors == Utf8Errors::fatal) {
      return fail("The encoded data was not valid UTF-8");
    } else {
      text.append(kReplacement, 3);
    }
    // Both branches advance by the step's length, so in replace mode each stretch the step covers
    // yields exactly one U+FFFD.
    p += step.length;
  }
  return text;
}

std::string utf16_to_utf8(std::span<const char16_t> units) {
  std::string text;
  text.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const std::uint32_t unit = units[i];
    if (unit < 0xD800 || unit > 0xDFFF) {
      append_code_point(text, unit);
    } else if (unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // For example, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600; ++i then consumes
      // the low unit.
      append_code_point(text, 0x10000 + ((unit - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else {
      // A lone low surrogate, or a high one not followed by a low one, becomes U+FFFD. The next
      // unit is then handled on its own.
      text.append(kReplacement, 3);
    }
  }
  return text;
}

}  // namespace quorvalent::runtime
