// Turns TypeScript into JavaScript by erasing its type syntax, and nothing else: every erased
// character becomes a space and line breaks stay, so lines and columns of the code that remains
// do not move. TypeScript whose erasure would need generated code is refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvalent::typescript {

struct EraseFault {
  std::string message;
  std::optional<std::size_t> offset;  // byte offset in the source
  bool unsupported = false;           // syntax that erasing cannot support
};

struct EraseOutput {
  std::string javascript;
  std::vector<EraseFault> faults;  // empty on success
};

EraseOutput erase_types(std::string_view file_name, std::string_view source);

// The one-line description of a refused file, from its first fault: "{file}:{line}:{column}: ..."
// with the explanation for unsupported syntax and for decorators.
std::string describe_erase_failure(std::string_view file_name, std::string_view source, const EraseFault& fault);

}  // namespace quorvalent::typescript
