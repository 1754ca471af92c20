// A stretch of TypeScript source that erasing turns into spaces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvalent::typescript {

struct Erasure {
  std::uint32_t start;
  std::uint32_t end;
  // A character that replaces the first (`first`) or last (`last`) character of the stretch
  // instead of a space, where blanking alone would change the meaning: ';' ends the statement
  // before, '(' and ')' move a parenthesis over erased text. 0 for none.
  char first = 0;
  char last = 0;
};

// The source with every erasure applied. Line breaks (\n, \r, U+2028, U+2029) stay; every other
// erased character becomes one space per UTF-16 unit, so lines and columns of what remains do
// not move.
std::string apply_erasures(std::string_view source, std::vector<Erasure> erasures);

}  // namespace quorvalent::typescript
