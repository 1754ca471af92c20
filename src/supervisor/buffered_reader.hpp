#pragma once
// Reads its source in large chunks, so a stream of small frames costs a few reads instead of
// two per frame. Only for a source nobody else reads: what it read ahead is its own.
#include <cstddef>
#include <vector>

#include "channel/frame.hpp"

namespace quorvalent::supervisor {

class BufferedReader final : public channel::ByteReader {
 public:
  explicit BufferedReader(channel::ByteReader& source, std::size_t chunk_bytes = 1 << 16);
  Result<std::size_t> read(char* into, std::size_t size) override;

 private:
  channel::ByteReader& source_;
  std::vector<char> buffer_;
  std::size_t start_ = 0;
  std::size_t end_ = 0;
};

}  // namespace quorvalent::supervisor
