// How the eraser's scanner and parser stop on input they refuse.
#pragma once

#include <cstdint>
#include <string>

namespace quorvalent::typescript {

// Malformed source. A speculative parse catches it and tries the other reading.
struct SyntaxFault {
  std::uint32_t offset;
  std::string message;
};

// Input that ends the erasure whatever reading is tried: syntax that erasing cannot support
// (`unsupported`), a decorator, or nesting deeper than the parser allows.
struct FinalFault {
  std::uint32_t offset;
  std::string message;
  bool unsupported;
};

}  // namespace quorvalent::typescript
