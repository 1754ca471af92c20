/*
 * Produces pseudo-random bytes with the ChaCha20 block function. Its 16-word state of constants,
 * key, counter and nonce runs through twenty rounds and is then added back to its input.
 * ChaCha20Generator keeps the key and a block counter. It refills a buffer of four blocks (64
 * words) at a time with an all-zero nonce, so consecutive blocks differ only by counter. fill
 * hands the words out in order as little-endian bytes.
 */
#include "runtime/natives/chacha20.hpp"

#include <bit>

namespace quorvalent::runtime {
namespace {

// Reads little-endian regardless of the host's byte order.
std::uint32_t load_le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// Each step adds, xors and rotates by 16, 12, 8 and 7 bits. The four calls on columns followed by
// the four on diagonals make one double round.
void quarter_round(ChaCha20Block& x, int a, int b, int c, int d) {
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = std::rotl(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = std::rotl(x[b] ^ x[c], 7);
}

}  // namespace

ChaCha20Block chacha20_block(const ChaCha20Key& key, std::uint32_t counter, const ChaCha20Nonce& nonce) {
  ChaCha20Block state{0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};  // "expand 32-byte k"
  for (int i = 0; i < 8; ++i) state[4 + i] = load_le32(key.data() + 4 * i);
  state[12] = counter;
  for (int i = 0; i < 3; ++i) state[13 + i] = load_le32(nonce.data() + 4 * i);

  ChaCha20Block x = state;
  for (int round = 0; round < 10; ++round) {  // ten double rounds: twenty rounds
    quarter_round(x, 0, 4, 8, 12);
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  // Adding the input state back keeps the output from being run back through the rounds to reach
  // the key.
  for (int i = 0; i < 16; ++i) x[i] += state[i];
  return x;
}

ChaCha20Generator::ChaCha20Generator(const ChaCha20Key& key) : key_(key) {}

void ChaCha20Generator::refill() {
  static constexpr ChaCha20Nonce kZeroNonce{};
  for (std::size_t block = 0; block < 4; ++block) {
    // The counter advances by one per block, four per refill.
    const ChaCha20Block words = chacha20_block(key_, counter_++, kZeroNonce);
    for (std::size_t i = 0; i < 16; ++i) words_[block * 16 + i] = words[i];
  }
  index_ = 0;
}

std::uint32_t ChaCha20Generator::next_word() {
  if (index_ == words_.size()) refill();
  return words_[index_++];
}

void ChaCha20Generator::fill(std::span<std::uint8_t> out) {
  std::size_t i = 0;
  while (i < out.size()) {
    const std::uint32_t word = next_word();
    // A request that is not a multiple of four takes only the low bytes of its last word and drops
    // the rest. Filling 6 bytes uses two words, and the next fill starts on a fresh word.
    const std::size_t take = out.size() - i < 4 ? out.size() - i : 4;
    for (std::size_t k = 0; k < take; ++k) out[i + k] = static_cast<std::uint8_t>(word >> (8 * k));
    i += take;
  }
}

}  // namespace quorvalent::runtime
