/*
 * Writes strings and numbers as JSON text, appending to a caller's string so a patch can be built
 * by chaining calls on one buffer. `append_quoted` scans the bytes once, copies each run of plain
 * bytes with a single append and escapes only the bytes that need it. `append_number` prints
 * integral values below 2^53 directly and lays out every other value from the shortest scientific
 * digits.
 */
#include "runtime/views/patch_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace quorvalent::runtime::views {
namespace {

constexpr char hex[] = "0123456789abcdef";

void append_escape(std::string& out, unsigned code) {
  out += "\\u";
  out += hex[(code >> 12) & 15];
  out += hex[(code >> 8) & 15];
  out += hex[(code >> 4) & 15];
  out += hex[code & 15];
}

}  // namespace

void append_quoted(std::string& out, std::string_view text) {
  out += '"';
  std::size_t start = 0;
  const std::size_t size = text.size();
  for (std::size_t i = 0; i < size; ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    // Quote and backslash are counted here because they are escaped the same way control bytes
    // are.
    const bool control = byte < 0x20 || byte == '"' || byte == '\\';
    // A surrogate's three bytes: ED A0..BF xx (a paired one never appears: the engine writes
    // a pair as one four-byte sequence).
    const bool surrogate = byte == 0xED && i + 2 < size && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0xA0;
    if (!control && !surrogate) continue;
    // Flushes the plain run since the last escape before writing this byte's escape.
    out.append(text, start, i - start);
    if (surrogate) {
      // Rebuilds the surrogate from its three bytes: ED A0 80 gives 0xD000 | (0x20 << 6) | 0 =
      // 0xD800, and ED BF BF gives 0xDFFF.
      const unsigned code = 0xD000 | ((static_cast<unsigned char>(text[i + 1]) & 0x3F) << 6) |
                            (static_cast<unsigned char>(text[i + 2]) & 0x3F);
      append_escape(out, code);
      // Skips both continuation bytes, so with the loop's ++i the next `start` lands after all
      // three.
      i += 2;
    } else {
      switch (byte) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: append_escape(out, byte); break;
      }
    }
    start = i + 1;
  }
  // Copies the tail after the last escape, or the whole text when nothing was escaped.
  out.append(text, start, size - start);
  out += '"';
}

void append_number(std::string& out, double number) {
  if (!std::isfinite(number)) {
    out += "null";
    return;
  }
  // Also matches -0, which is why "-0" comes out as "0".
  if (number == 0) {
    out += '0';
    return;
  }
  char buffer[64];
  // Below 2^53 an integral double converts to int64 exactly, so 42.0 prints "42"; larger integral
  // values such as 1e21 take the layout path.
  if (std::fabs(number) < 9007199254740992.0 && number == std::trunc(number)) {
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, static_cast<std::int64_t>(number));
    out.append(buffer, end);
    return;
  }
  // The shortest digits and the exponent of the first one, laid out as the engine lays them.
  const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::scientific);
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  digits += text[0];
  // With e > 1 there is a point at text[1], so "1.2345e+02" gives digits "12345"; "1e+20" gives
  // just "1".
  if (e > 1) digits.append(text.substr(2, e - 2));
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  const int k = static_cast<int>(digits.size());
  // `n` is where the decimal point falls after the first n digits: 123.45 gives k=5, n=3 and
  // "123.45"; 0.00012 gives n=-3 and "0.00012"; 1e-7 gives n=-6 and "1e-7".
  const int n = exponent + 1;
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out.append(digits, 0, static_cast<std::size_t>(n));
    out += '.';
    out.append(digits, static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out += digits[0];
    if (k > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    // The sign is always written, so 1e21 (n=22) gives "1e+21".
    out += n - 1 < 0 ? '-' : '+';
    out += std::to_string(std::abs(n - 1));
  }
}

}  // namespace quorvalent::runtime::views
