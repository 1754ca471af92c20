#include "runtime/natives/base64.hpp"

#include <array>

namespace quorvalent::runtime {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kNotASymbol = 0xFF;

constexpr std::array<std::uint8_t, 256> make_symbol_values() {
  std::array<std::uint8_t, 256> values{};
  values.fill(kNotASymbol);
  for (std::uint8_t i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = i;
  return values;
}
constexpr std::array<std::uint8_t, 256> kSymbolValues = make_symbol_values();

std::uint8_t byte_at(std::string_view text, std::size_t offset) { return static_cast<std::uint8_t>(text[offset]); }

Failure invalid_symbol(std::string_view text, std::size_t offset) {
  return fail("Invalid symbol " + std::to_string(byte_at(text, offset)) + ", offset " + std::to_string(offset) + ".");
}

}  // namespace

std::string base64_encode(std::span<const std::uint8_t> bytes) {
  std::string text;
  text.resize((bytes.size() + 2) / 3 * 4);
  char* out = text.data();
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    std::uint32_t group = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = kAlphabet[(group >> 6) & 63];
    *out++ = kAlphabet[group & 63];
  }
  std::size_t left = bytes.size() - i;
  if (left > 0) {
    std::uint32_t group = std::uint32_t{bytes[i]} << 16;
    if (left == 2) group |= std::uint32_t{bytes[i + 1]} << 8;
    *out++ = kAlphabet[group >> 18];
    *out++ = kAlphabet[(group >> 12) & 63];
    *out++ = left == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    *out++ = '=';
  }
  return text;
}

namespace {

// The symbols of a well-formed text: all of it but its padding, which only a length that is a
// multiple of four may carry (one or two "="). None when the length leaves a lone symbol.
std::optional<std::size_t> symbol_count(std::string_view text) {
  std::size_t symbols = text.size();
  if (symbols % 4 == 0) {
    for (int pad = 0; pad < 2 && symbols > 0 && text[symbols - 1] == '='; ++pad) --symbols;
  }
  if (symbols % 4 == 1) return std::nullopt;
  return symbols;
}

}  // namespace

std::optional<std::size_t> base64_decoded_size(std::string_view text) {
  const auto symbols = symbol_count(text);
  if (!symbols) return std::nullopt;
  const std::size_t tail = *symbols % 4;
  return *symbols / 4 * 3 + (tail == 0 ? 0 : tail - 1);
}

bool base64_decode_into(std::string_view text, std::span<std::uint8_t> out) {
  const auto symbols = symbol_count(text);
  if (!symbols || base64_decoded_size(text) != out.size()) return false;
  // Every value is or-ed into `seen`: a character outside the alphabet (an "=" among the symbols
  // too) sets its high bit, so one test after the loop stands for one per character.
  std::uint8_t seen = 0;
  std::uint8_t* to = out.data();
  const std::size_t whole = *symbols / 4 * 4;
  for (std::size_t i = 0; i < whole; i += 4) {
    const std::uint8_t a = kSymbolValues[byte_at(text, i)];
    const std::uint8_t b = kSymbolValues[byte_at(text, i + 1)];
    const std::uint8_t c = kSymbolValues[byte_at(text, i + 2)];
    const std::uint8_t d = kSymbolValues[byte_at(text, i + 3)];
    seen |= a | b | c | d;
    const std::uint32_t group = std::uint32_t{a} << 18 | std::uint32_t{b} << 12 | std::uint32_t{c} << 6 | d;
    to[0] = static_cast<std::uint8_t>(group >> 16);
    to[1] = static_cast<std::uint8_t>(group >> 8);
    to[2] = static_cast<std::uint8_t>(group);
    to += 3;
  }
  const std::size_t tail = *symbols - whole;
  if (tail > 0) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < tail; ++k) {
      const std::uint8_t value = kSymbolValues[byte_at(text, whole + k)];
      seen |= value;
      group |= std::uint32_t{value} << (18 - 6 * k);
    }
    const std::size_t tail_bytes = tail - 1;
    if ((seen & 0x80) != 0 || (group & (0xFFFFFFu >> (8 * tail_bytes))) != 0) return false;
    for (std::size_t k = 0; k < tail_bytes; ++k) *to++ = static_cast<std::uint8_t>(group >> (16 - 8 * k));
  }
  return (seen & 0x80) == 0;
}

Result<std::vector<std::uint8_t>> base64_decode(std::string_view text) {
  if (const auto size = base64_decoded_size(text)) {
    std::vector<std::uint8_t> bytes(*size);
    if (base64_decode_into(text, bytes)) return bytes;
  }
  // Not well formed: the slower reading below finds the first fault, for the message.
  const std::size_t length = text.size();

  // Symbols run up to the first "=" (or the end); everything from there on must be padding.
  std::size_t symbols = 0;
  while (symbols < length && kSymbolValues[byte_at(text, symbols)] != kNotASymbol) ++symbols;
  if (symbols < length) {
    if (text[symbols] != '=') return invalid_symbol(text, symbols);
    // Anything after an "=" makes that "=" the misplaced character.
    for (std::size_t i = symbols + 1; i < length; ++i)
      if (text[i] != '=') return invalid_symbol(text, symbols);
    // Padding may only follow two or three symbols of the last group of four.
    const bool in_last_group = symbols / 4 == (length - 1) / 4;
    if (!in_last_group || symbols % 4 < 2) return invalid_symbol(text, symbols);
    if (length % 4 != 0) return fail("Invalid padding");
  } else if (symbols % 4 == 1) {
    return fail("Invalid input length: " + std::to_string(length));
  }

  // Sized once and written through a pointer: a stream's chunks come through here one after
  // another, 64 KiB each.
  const std::size_t tail = symbols % 4;
  std::vector<std::uint8_t> bytes(symbols / 4 * 3 + (tail == 0 ? 0 : tail - 1));
  std::uint8_t* out = bytes.data();
  std::size_t i = 0;
  for (; i + 4 <= symbols; i += 4) {
    std::uint32_t group = (std::uint32_t{kSymbolValues[byte_at(text, i)]} << 18) |
                          (std::uint32_t{kSymbolValues[byte_at(text, i + 1)]} << 12) |
                          (std::uint32_t{kSymbolValues[byte_at(text, i + 2)]} << 6) |
                          kSymbolValues[byte_at(text, i + 3)];
    *out++ = static_cast<std::uint8_t>(group >> 16);
    *out++ = static_cast<std::uint8_t>(group >> 8);
    *out++ = static_cast<std::uint8_t>(group);
  }
  if (tail > 0) {
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < tail; ++k) group |= std::uint32_t{kSymbolValues[byte_at(text, i + k)]} << (18 - 6 * k);
    // Two symbols carry one byte and three carry two; the bits beyond them must be zero so
    // that every byte string has exactly one encoding.
    const std::size_t tail_bytes = tail - 1;
    const std::uint32_t unused = group & (0xFFFFFFu >> (8 * tail_bytes));
    if (unused != 0) {
      const std::size_t offset = symbols - 1;
      return fail("Invalid last symbol " + std::to_string(byte_at(text, offset)) + ", offset " +
                  std::to_string(offset) + ".");
    }
    for (std::size_t k = 0; k < tail_bytes; ++k) *out++ = static_cast<std::uint8_t>(group >> (16 - 8 * k));
  }
  return bytes;
}

}  // namespace quorvalent::runtime
