#pragma once
// Frames as a host writes them: the 4-byte little-endian length, then the body. Built apart from
// the program's own encoder, so that tests check that encoder rather than repeat it.
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvalent::testing {

inline std::string length_prefix(std::uint32_t size) {
  return std::string{static_cast<char>(size & 0xff), static_cast<char>(size >> 8 & 0xff),
                     static_cast<char>(size >> 16 & 0xff), static_cast<char>(size >> 24 & 0xff)};
}

inline std::string framed(std::string_view body) {
  return length_prefix(static_cast<std::uint32_t>(body.size())).append(body);
}

}  // namespace quorvalent::testing
