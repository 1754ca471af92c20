/*
 * Tests the length-prefixed framing: `read_frame` pulls a 4-byte little-endian length and then
 * that many body bytes from a `ByteReader`, and `write_frame` hands prefix and body to a
 * `ByteWriter` in one `write_all` call. `read_frame` returns one of three results: the body
 * string, `EndOfStream` when input ends cleanly before a frame, or a `Failure` with text.
 * `TrickleReader` forces the reader to collect every frame one byte at a time, and `StringWriter`
 * records what was written. Both directions enforce `kMaxFrameBytes`, which is inclusive.
 */
#include "channel/frame.hpp"

#include <gtest/gtest.h>

#include "support/frame_bytes.hpp"

namespace quorvalent::channel {
namespace {

using quorvalent::testing::length_prefix;
// Shorthand for the shared helper that spells a length as the 4 prefix bytes.
std::string prefix(std::uint32_t n) { return length_prefix(n); }

// Hands out at most one byte per call, to exercise short reads.
class TrickleReader final : public ByteReader {
 public:
  explicit TrickleReader(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<std::size_t> read(char* into, std::size_t size) override {
    // A zero return is the end of input; giving at most one byte per call makes `read_frame` loop
    // separately for every prefix byte and every body byte.
    if (at_ == bytes_.size() || size == 0) return std::size_t{0};
    *into = bytes_[at_++];
    return std::size_t{1};
  }

 private:
  std::string bytes_;
  std::size_t at_ = 0;
};

// Empty input is a clean end, but input that stops inside the prefix (2 of 4 bytes) or inside the
// body (3 of 5 bytes) is a failure with the same text.
TEST(Frame, ReadsBodiesEndsAndFailures) {
  {
    MemoryReader empty("");
    EXPECT_TRUE(std::holds_alternative<EndOfStream>(read_frame(empty)));
  }
  {
    MemoryReader two_bytes(std::string_view("\x02\x00", 2));
    auto r = read_frame(two_bytes);
    ASSERT_TRUE(std::holds_alternative<Failure>(r));
    EXPECT_EQ(std::get<Failure>(r).text, "unexpected end of input");
  }
  {
    std::string bytes = prefix(5) + "abc";
    MemoryReader short_body(bytes);
    auto r = read_frame(short_body);
    ASSERT_TRUE(std::holds_alternative<Failure>(r));
    EXPECT_EQ(std::get<Failure>(r).text, "unexpected end of input");
  }
  {
    // A zero-length frame must come back as an empty body rather than as end of stream, or the
    // `{}` frame after it would never be reached.
    std::string bytes = prefix(0) + prefix(2) + "{}";
    TrickleReader reader(bytes);
    auto first = read_frame(reader);
    ASSERT_TRUE(std::holds_alternative<std::string>(first));
    EXPECT_EQ(std::get<std::string>(first), "");
    auto second = read_frame(reader);
    ASSERT_TRUE(std::holds_alternative<std::string>(second));
    EXPECT_EQ(std::get<std::string>(second), "{}");
    EXPECT_GE(std::get<std::string>(second).capacity(), 2 + kBodyPadding);
    EXPECT_TRUE(std::holds_alternative<EndOfStream>(read_frame(reader)));
  }
}

// The prefix alone decides the size limit: `over_reader` holds only the 4 prefix bytes for
// 67108865, so the refusal comes before any body is read.
TEST(Frame, SizeLimitHoldsAtExactly64MiB) {
  std::string at_limit = prefix(kMaxFrameBytes) + std::string(kMaxFrameBytes, ' ');
  MemoryReader reader(at_limit);
  auto r = read_frame(reader);
  ASSERT_TRUE(std::holds_alternative<std::string>(r));
  EXPECT_EQ(std::get<std::string>(r).size(), kMaxFrameBytes);

  std::string over = prefix(kMaxFrameBytes + 1);
  MemoryReader over_reader(over);
  auto o = read_frame(over_reader);
  ASSERT_TRUE(std::holds_alternative<Failure>(o));
  EXPECT_EQ(std::get<Failure>(o).text, "a frame of 67108865 bytes is over the 64 MiB limit");
}

class StringWriter final : public ByteWriter {
 public:
  // Never fails, so any refusal seen by the test must come from `write_frame` itself.
  Result<void> write_all(std::string_view first, std::string_view second) override {
    out.append(first).append(second);
    return {};
  }
  std::string out;
};

TEST(Frame, WritesPrefixAndBodyAndRefusesOversizedBodies) {
  StringWriter writer;
  ASSERT_TRUE(write_frame(writer, "{}").ok());
  EXPECT_EQ(writer.out, prefix(2) + "{}");

  std::string big(kMaxFrameBytes + 1, 'x');
  StringWriter refused;
  auto r = write_frame(refused, big);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "a frame of 67108865 bytes is over the 64 MiB limit");
  // An empty output shows that the oversized body was refused before anything, prefix included,
  // was written.
  EXPECT_EQ(refused.out, "");
}

TEST(Frame, PrefixIsTheLengthLittleEndian) {
  const auto as_string = [](const std::array<char, 4>& bytes) { return std::string(bytes.data(), bytes.size()); };
  // The least significant byte goes first: 0x04030201 becomes 01 02 03 04, and `kMaxFrameBytes`,
  // 0x04000000, becomes 00 00 00 04.
  EXPECT_EQ(as_string(frame_prefix(0x04030201)), std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(as_string(frame_prefix(0)), std::string(4, '\0'));
  EXPECT_EQ(as_string(frame_prefix(kMaxFrameBytes)), std::string("\0\0\0\x04", 4));
  EXPECT_EQ(as_string(frame_prefix(UINT32_MAX)), std::string(4, '\xff'));
}

}  // namespace
}  // namespace quorvalent::channel
