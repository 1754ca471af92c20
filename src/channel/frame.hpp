#pragma once
// Frames on the host channel: a little-endian 32-bit length, then that many bytes of JSON.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "common/mebibytes.hpp"
#include "common/result.hpp"

namespace quorvalent::channel {

inline constexpr std::size_t kMaxFrameMiB = 64;
inline constexpr std::size_t kMaxFrameBytes = kMaxFrameMiB * kBytesPerMiB;

// Bodies are read with this much spare capacity after their last byte, so a vectorised JSON
// reader can scan them in place without copying.
inline constexpr std::size_t kBodyPadding = 64;

// The source frames are read from. `read` gives the number of bytes read (0 at the end of the
// stream) or a failure; it may return fewer bytes than asked for.
class ByteReader {
 public:
  virtual ~ByteReader() = default;
  virtual Result<std::size_t> read(char* into, std::size_t size) = 0;
};

// The sink frames are written to: everything or a failure.
class ByteWriter {
 public:
  virtual ~ByteWriter() = default;
  virtual Result<void> write_all(std::string_view first, std::string_view second) = 0;
};

// Reads and writes a file descriptor, retrying interrupted and short calls.
class FdReader final : public ByteReader {
 public:
  explicit FdReader(int fd) : fd_(fd) {}
  Result<std::size_t> read(char* into, std::size_t size) override;

 private:
  int fd_;
};

class FdWriter final : public ByteWriter {
 public:
  explicit FdWriter(int fd) : fd_(fd) {}
  Result<void> write_all(std::string_view first, std::string_view second) override;

 private:
  int fd_;
};

// Reads from memory; for tests and the fuzzer.
class MemoryReader final : public ByteReader {
 public:
  explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}
  Result<std::size_t> read(char* into, std::size_t size) override;

 private:
  std::string_view bytes_;
};

struct EndOfStream {};

// One frame read: the end of the stream, a body, or the I/O failure that ended reading. A body's
// capacity is at least its size plus kBodyPadding.
using FrameRead = std::variant<EndOfStream, std::string, Failure>;

FrameRead read_frame(ByteReader& reader);

// The prefix that goes before a body of `size` bytes: the size, little-endian.
std::array<char, 4> frame_prefix(std::uint32_t size);

// Writes the prefix and the body. A body over the limit is refused and nothing is written.
Result<void> write_frame(ByteWriter& writer, std::string_view body);

// "a frame of {} bytes is over the {} MiB limit"
std::string oversized_frame_text(std::uint64_t size);

}  // namespace quorvalent::channel
