/*
 * Exercises a stream-cipher block function and a byte generator built on it. chacha20_block gives
 * sixteen 32-bit words, which block_bytes serializes low byte first for comparison with published
 * keystream hex. The generator uses a zero nonce from counter 0, refills a four-block buffer as it
 * runs out, and hands out keystream in whole 4-byte words. It drops the unused bytes of a word
 * that a request takes only in part, which expected_offsets models for the request lists.
 */
#include "runtime/natives/chacha20.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvalent::runtime {
namespace {

// Reads two hex digits at a time; a trailing odd digit is ignored.
std::vector<std::uint8_t> from_hex(std::string_view hex) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes.push_back(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return bytes;
}

// Each word is written low byte first, the order in which the keystream is published.
std::vector<std::uint8_t> block_bytes(const ChaCha20Block& words) {
  std::vector<std::uint8_t> bytes;
  for (std::uint32_t word : words)
    for (int k = 0; k < 4; ++k) bytes.push_back(static_cast<std::uint8_t>(word >> (8 * k)));
  return bytes;
}

// Fills a key or nonce array from hex; input shorter than the array leaves the remaining bytes
// zero.
template <class Array>
Array array_from_hex(std::string_view hex) {
  Array out{};
  std::vector<std::uint8_t> bytes = from_hex(hex);
  std::copy(bytes.begin(), bytes.end(), out.begin());
  return out;
}

// Keystream blocks from RFC 8439 (the block function test and the keystream vectors of its
// appendix).
TEST(ChaCha20Block, MatchesPublishedKeystreamBlocks) {
  struct Case {
    std::string key;
    std::uint32_t counter;
    std::string nonce;
    std::string keystream;
  };
  // 64 hex digits make the 32-byte key, and 24 make the 12-byte nonce.
  const std::string zero_key(64, '0');
  const std::string zero_nonce(24, '0');
  const Case cases[] = {
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", 1, "000000090000004a00000000",
       "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4ed2826446079faa0914c2d705d98b02a2"
       "b5129cd1de164eb9cbd083e8a2503c4e"},
      {zero_key, 0, zero_nonce,
       "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7da41597c5157488d7724e03fb8d84a37"
       "6a43b8f41518a11cc387b669b2ee6586"},
      {zero_key, 1, zero_nonce,
       "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed29b721769ce64e43d57133b074d839d5"
       "31ed1f28510afb45ace10a1f4b794d6f"},
      {std::string(62, '0') + "01", 1, zero_nonce,
       "3aeb5224ecf849929b9d828db1ced4dd832025e8018b8160b82284f3c949aa5a8eca00bbb4a73bdad192b5c42f73f2fd"
       "4e273644c8b36125a64addeb006c13a0"},
      {"00ff" + std::string(60, '0'), 2, zero_nonce,
       "72d54dfbf12ec44b362692df94137f328fea8da73990265ec1bbbea1ae9af0ca13b25aa26cb4a648cb9b9d1be65b2c09"
       "24a66c54d545ec1b7374f4872e99f096"},
  };
  // The counter is passed apart from the nonce, so one key and nonce give a distinct block per
  // counter, as the counter 0 and 1 cases show.
  for (const Case& c : cases) {
    const ChaCha20Block block =
        chacha20_block(array_from_hex<ChaCha20Key>(c.key), c.counter, array_from_hex<ChaCha20Nonce>(c.nonce));
    EXPECT_EQ(block_bytes(block), from_hex(c.keystream)) << c.key << " counter " << c.counter;
  }
}

TEST(ChaCha20Generator, IsTheKeystreamOfTheZeroNonceFromCounterZero) {
  ChaCha20Generator generator(ChaCha20Key{});
  std::vector<std::uint8_t> bytes(128);
  // 128 bytes are two whole blocks, matched against the block-function cases for counters 0 and 1.
  generator.fill(bytes);
  // The all-zero key and nonce vectors for counters 0 and 1.
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 64),
            from_hex("76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7da41597c5157488d7724e03fb8d84a37"
                     "6a43b8f41518a11cc387b669b2ee6586"));
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 64, bytes.end()),
            from_hex("9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed29b721769ce64e43d57133b074d839d5"
                     "31ed1f28510afb45ace10a1f4b794d6f"));

  // Past the first four blocks the buffer is refilled from counter 4 on.
  std::vector<std::uint8_t> later(64);
  // A 256-byte fill uses up the buffer exactly, so the next fill must generate again from counter
  // 4, checked directly against chacha20_block.
  ChaCha20Generator skipping(ChaCha20Key{});
  std::vector<std::uint8_t> first_four(256);
  skipping.fill(first_four);
  skipping.fill(later);
  EXPECT_EQ(later, block_bytes(chacha20_block(ChaCha20Key{}, 4, ChaCha20Nonce{})));
}

// Where each requested byte comes from in the keystream: whole words, and for a tail of one to
// three bytes the start of one more word whose remaining bytes are skipped.
std::vector<std::size_t> expected_offsets(const std::vector<std::size_t>& requests) {
  // Request n starts at byte word × 4 and moves on by (n + 3) / 4 words. For example, 5 bytes take
  // bytes 0-4 and advance 2 words, so the next request starts at byte 8; a zero-byte request moves
  // nothing.
  std::vector<std::size_t> offsets;
  std::size_t word = 0;
  for (std::size_t n : requests) {
    for (std::size_t i = 0; i < n; ++i) offsets.push_back(word * 4 + i % 4 + (i / 4) * 4);
    word += (n + 3) / 4;
  }
  return offsets;
}

TEST(ChaCha20Generator, DiscardsTheRestOfAWordPartlyUsed) {
  ChaCha20Key key{};
  // Distinct key bytes make any misplaced offset show up as a wrong value.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(i * 13);
  std::vector<std::uint8_t> keystream(2048);
  // One fill of 2048 bytes is whole words throughout, so it serves as the reference stream indexed
  // by offset.
  ChaCha20Generator(key).fill(keystream);

  // The lists cover single bytes, zero-length requests, tails that straddle the 256-byte buffer's
  // end, and requests longer than one buffer.
  const std::vector<std::vector<std::size_t>> request_lists = {
      {5, 4},                                                     // bytes 0-4, then 8-11
      {1, 1, 1, 1}, {3, 4, 2},          {0, 7, 0, 1}, {250, 10},  // a partly used word just before the buffer refills
      {253, 3, 1},  {256, 1, 255, 256},                           // requests ending exactly on the buffer's end
      {1000, 999},
  };
  for (const std::vector<std::size_t>& requests : request_lists) {
    ChaCha20Generator generator(key);
    std::vector<std::uint8_t> got;
    for (std::size_t n : requests) {
      std::vector<std::uint8_t> part(n);
      generator.fill(part);
      got.insert(got.end(), part.begin(), part.end());
    }
    std::vector<std::uint8_t> expected;
    // at() keeps offsets within the reference; the largest list, {1000, 999}, advances 250 + 250
    // words and stays below byte 2000.
    for (std::size_t offset : expected_offsets(requests)) expected.push_back(keystream.at(offset));
    EXPECT_EQ(got, expected) << testing::PrintToString(requests);
  }

  // The example in words: 5 bytes and then 4 are keystream bytes 0-4 and 8-11.
  ChaCha20Generator generator(key);
  std::vector<std::uint8_t> five(5), four(4);
  generator.fill(five);
  generator.fill(four);
  EXPECT_EQ(five, std::vector<std::uint8_t>(keystream.begin(), keystream.begin() + 5));
  EXPECT_EQ(four, std::vector<std::uint8_t>(keystream.begin() + 8, keystream.begin() + 12));
}

}  // namespace
}  // namespace quorvalent::runtime
