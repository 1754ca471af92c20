#pragma once
// The ChaCha20 keystream (20 rounds, 256-bit key) as a seeded random generator.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvalent::runtime {

using ChaCha20Key = std::array<std::uint8_t, 32>;
using ChaCha20Nonce = std::array<std::uint8_t, 12>;
using ChaCha20Block = std::array<std::uint32_t, 16>;

// One 64-byte keystream block as sixteen words; each word's bytes are its four bytes least
// significant first.
ChaCha20Block chacha20_block(const ChaCha20Key& key, std::uint32_t counter, const ChaCha20Nonce& nonce);

// The keystream of a key with the all-zero nonce and the block counter starting at 0, four
// blocks computed at a time. The same key always yields the same bytes.
class ChaCha20Generator {
 public:
  explicit ChaCha20Generator(const ChaCha20Key& key);

  // Fills `out` from the keystream, word by word: every byte of a word while at least four are
  // still wanted; for a last one to three bytes the first bytes of the next word, the rest of
  // that word discarded. So 5 bytes and then 4 give keystream bytes 0-4 and then 8-11.
  void fill(std::span<std::uint8_t> out);

 private:
  std::uint32_t next_word();
  void refill();

  ChaCha20Key key_;
  std::uint32_t counter_ = 0;
  std::array<std::uint32_t, 64> words_{};
  std::size_t index_ = 64;  // at the end: the first word asked for computes the first blocks
};

}  // namespace quorvalent::runtime
