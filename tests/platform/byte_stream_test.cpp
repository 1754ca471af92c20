// Bytes pass through the standard-stream operations unchanged: no line-end translation either
// way, however the bytes are split.
#include "platform/byte_stream.hpp"

#include <gtest/gtest.h>

#include "platform/process_start.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <stdexcept>
#include <string>
#include <thread>

namespace quorvalent::platform {
namespace {

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int ends[2];
#ifdef _WIN32
    // The C library's own text mode is left as it comes: the operations must not depend on it.
    if (_pipe(ends, 1 << 16, 0) != 0) throw std::runtime_error("pipe failed");
#else
    if (pipe(ends) != 0) throw std::runtime_error("pipe failed");
#endif
    read = ends[0];
    write = ends[1];
  }
  void close_write() {
#ifdef _WIN32
    _close(write);
#else
    ::close(write);
#endif
    write = -1;
  }
  void close_read() {
#ifdef _WIN32
    _close(read);
#else
    ::close(read);
#endif
    read = -1;
  }
  ~Pipe() {
    if (write >= 0) close_write();
    if (read >= 0) close_read();
  }
};

std::string read_to_end(int descriptor, std::size_t chunk) {
  std::string all;
  std::string buffer(chunk, '\0');
  for (;;) {
    auto got = read_some(descriptor, buffer.data(), buffer.size());
    if (!got) throw std::runtime_error(got.error());
    if (*got == 0) return all;
    all.append(buffer.data(), *got);
  }
}

TEST(ByteStream, BytesPassUnchangedInBothDirections) {
  std::string large(3 << 20, '\0');
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = "\r\n\x1a\0x"[i % 5];
  const struct {
    const char* name;
    std::string first, second;
    std::size_t read_chunk;
  } cases[] = {
      {"line ends and end-of-file marks", std::string("\r\n\n\r\x1a", 5), std::string("{\"a\":\"\r\n\"}"), 64},
      {"a lone carriage return at the end of a read", "ab\r", "\nc", 3},
      {"nothing", "", "", 16},
      {"megabytes read in small pieces", std::string("\x04\x00\x30\x00", 4), large, 4093},
  };
  for (const auto& c : cases) {
    Pipe pipe;
    std::thread writer([&] {
      EXPECT_TRUE(write_all(pipe.write, c.first, c.second)) << c.name;
      pipe.close_write();
    });
    const std::string got = read_to_end(pipe.read, c.read_chunk);
    writer.join();
    EXPECT_EQ(got, c.first + c.second) << c.name;
  }
}

TEST(ByteStream, AClosedWriterIsTheEndAndAClosedReaderAFailure) {
  {
    Pipe pipe;
    pipe.close_write();
    char byte;
    auto got = read_some(pipe.read, &byte, 1);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 0u);
  }
  {
    // After the process start, a reader that went away is a failed write, not the process's end.
    prepare_process();
    Pipe pipe;
    pipe.close_read();
    auto wrote = write_all(pipe.write, "abc", "def");
    ASSERT_FALSE(wrote);
    EXPECT_FALSE(wrote.error().empty());
  }
}

}  // namespace
}  // namespace quorvalent::platform
