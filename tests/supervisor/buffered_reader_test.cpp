/*
 * Wraps a source that hands out only a few bytes per read in BufferedReader, and checks that
 * channel::read_frame still returns each frame whole, in order, then the end of the stream. A
 * stream that stops inside a frame must still be reported as an unexpected end.
 */
#include "supervisor/buffered_reader.hpp"

#include <gtest/gtest.h>

#include "support/frame_bytes.hpp"

namespace quorvalent::supervisor {
namespace {

// A source that hands out at most a few bytes per read, as a pipe may.
class Trickle final : public channel::ByteReader {
 public:
  Trickle(std::string bytes, std::size_t step) : bytes_(std::move(bytes)), step_(step) {}
  Result<std::size_t> read(char* into, std::size_t size) override {
    // Once every byte is handed out this returns 0, which marks the end of input.
    std::size_t n = std::min({size, step_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, into);
    at_ += n;
    return n;
  }

 private:
  std::string bytes_;
  std::size_t step_;
  std::size_t at_ = 0;
};

using quorvalent::testing::framed;

TEST(BufferedReader, FramesComeOutWholeWhateverTheChunkAndReadSizes) {
  const std::vector<std::string> bodies = {"", "a", std::string(100, 'b'), std::string(5000, 'c'), "d"};
  std::string stream;
  for (const auto& body : bodies) stream += framed(body);
  // Chunk sizes run from 1 byte to well past the 5000-byte body, and steps from single bytes to
  // the whole stream in one read, so frame boundaries fall across reads in many ways.
  for (std::size_t chunk : {1u, 3u, 64u, 4096u, 65536u}) {
    for (std::size_t step : {1u, 7u, 100000u}) {
      SCOPED_TRACE("chunk " + std::to_string(chunk) + ", step " + std::to_string(step));
      Trickle source(stream, step);
      BufferedReader reader(source, chunk);
      for (const auto& body : bodies) {
        auto frame = channel::read_frame(reader);
        ASSERT_TRUE(std::holds_alternative<std::string>(frame));
        EXPECT_EQ(std::get<std::string>(frame), body);
      }
      EXPECT_TRUE(std::holds_alternative<channel::EndOfStream>(channel::read_frame(reader)));
    }
  }
}

TEST(BufferedReader, AnEndInsideAFrameIsStillAnUnexpectedEnd) {
  // Six bytes cut the frame partway, so the source ends before the frame does.
  Trickle source(framed("hello").substr(0, 6), 2);
  BufferedReader reader(source, 64);
  auto frame = channel::read_frame(reader);
  ASSERT_TRUE(std::holds_alternative<Failure>(frame));
  EXPECT_EQ(std::get<Failure>(frame).text, "unexpected end of input");
}

}  // namespace
}  // namespace quorvalent::supervisor
