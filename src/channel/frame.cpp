/*
 * Frames on the host channel are a four-byte little-endian length followed by that many body
 * bytes. The reader and writer interfaces hide whether the bytes come from a file descriptor or
 * from memory. read_frame tells a clean end before any prefix apart from a frame that was cut
 * short, refuses sizes over kMaxFrameBytes before it allocates anything, and reserves padding so
 * the body can be scanned in place. write_frame applies the same limit and sends the prefix and
 * the body through one write_all call.
 */
#include "channel/frame.hpp"

#include <algorithm>
#include <cstring>

#include "platform/byte_stream.hpp"

namespace quorvalent::channel {
namespace {

constexpr const char* kUnexpectedEnd = "unexpected end of input";

// Fills `into` completely. Gives how many bytes arrived before the stream ended.
Result<std::size_t> read_exactly(ByteReader& reader, char* into, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    auto got = reader.read(into + done, size - done);
    if (!got) return Failure{got.error()};
    if (*got == 0) break;
    done += *got;
  }
  return done;
}

}  // namespace

Result<std::size_t> FdReader::read(char* into, std::size_t size) { return platform::read_some(fd_, into, size); }

Result<void> FdWriter::write_all(std::string_view first, std::string_view second) {
  return platform::write_all(fd_, first, second);
}

Result<std::size_t> MemoryReader::read(char* into, std::size_t size) {
  // Once the bytes run out this returns zero, which read_exactly takes as the end of the stream.
  std::size_t n = std::min(size, bytes_.size());
  std::memcpy(into, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return n;
}

std::string oversized_frame_text(std::uint64_t size) {
  return "a frame of " + std::to_string(size) + " bytes is over the " + std::to_string(kMaxFrameMiB) + " MiB limit";
}

FrameRead read_frame(ByteReader& reader) {
  unsigned char prefix[4];
  auto got = read_exactly(reader, reinterpret_cast<char*>(prefix), sizeof prefix);
  if (!got) return Failure{got.error()};
  // No bytes at all means the stream ended between frames, while 1 to 3 bytes means a truncated
  // prefix.
  if (*got == 0) return EndOfStream{};
  if (*got < sizeof prefix) return fail(kUnexpectedEnd);

  // The prefix is little-endian, so the bytes 0x10 0x01 0x00 0x00 give 16 + 256 = 272.
  std::uint32_t size = static_cast<std::uint32_t>(prefix[0]) | static_cast<std::uint32_t>(prefix[1]) << 8 |
                       static_cast<std::uint32_t>(prefix[2]) << 16 | static_cast<std::uint32_t>(prefix[3]) << 24;
  // This check comes before the body buffer exists, so an oversized prefix never causes a large
  // allocation.
  if (size > kMaxFrameBytes) return fail(oversized_frame_text(size));

  std::string body;
  // The extra capacity past `size` is what lets classify scan this string in place.
  body.reserve(size + kBodyPadding);
  body.resize(size);
  got = read_exactly(reader, body.data(), size);
  if (!got) return Failure{got.error()};
  if (*got < size) return fail(kUnexpectedEnd);
  return body;
}

std::array<char, 4> frame_prefix(std::uint32_t size) {
  // This is the inverse of the decoding in read_frame: the lowest byte comes first.
  return {static_cast<char>(size & 0xff), static_cast<char>(size >> 8 & 0xff), static_cast<char>(size >> 16 & 0xff),
          static_cast<char>(size >> 24 & 0xff)};
}

Result<void> write_frame(ByteWriter& writer, std::string_view body) {
  // An oversized body is refused before anything is written, so the stream never gets a partial
  // frame.
  if (body.size() > kMaxFrameBytes) return fail(oversized_frame_text(body.size()));
  const std::array<char, 4> prefix = frame_prefix(static_cast<std::uint32_t>(body.size()));
  return writer.write_all(std::string_view(prefix.data(), prefix.size()), body);
}

}  // namespace quorvalent::channel
