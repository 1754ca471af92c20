// Any bytes given to the type eraser end in JavaScript or a fault, never a crash, a hang or a
// stack overflow, and erased output keeps every line where it was.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "typescript/type_eraser.hpp"

namespace {

std::size_t count_line_breaks(std::string_view text) {
  std::size_t count = 0;
  for (const char c : text) count += c == '\n' ? 1 : 0;
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view source(reinterpret_cast<const char*>(data), size);
  const auto output = quorvalent::typescript::erase_types("fuzz.ts", source);
  if (output.faults.empty()) {
    if (count_line_breaks(output.javascript) != count_line_breaks(source)) std::abort();
  } else {
    const auto& fault = output.faults.front();
    if (fault.offset && *fault.offset > size) std::abort();
    const auto text = quorvalent::typescript::describe_erase_failure("fuzz.ts", source, fault);
    if (text.empty()) std::abort();
  }
  return 0;
}
