#include "supervisor/buffered_reader.hpp"

#include <algorithm>
#include <cstring>

namespace quorvalent::supervisor {

BufferedReader::BufferedReader(channel::ByteReader& source, std::size_t chunk_bytes)
    : source_(source), buffer_(chunk_bytes) {}

Result<std::size_t> BufferedReader::read(char* into, std::size_t size) {
  if (start_ == end_) {
    // A request as large as a chunk goes straight to the source: no point in copying it twice.
    if (size >= buffer_.size()) return source_.read(into, size);
    auto got = source_.read(buffer_.data(), buffer_.size());
    if (!got) return got;
    start_ = 0;
    end_ = *got;
    if (end_ == 0) return std::size_t{0};
  }
  std::size_t n = std::min(size, end_ - start_);
  std::memcpy(into, buffer_.data() + start_, n);
  start_ += n;
  return n;
}

}  // namespace quorvalent::supervisor
