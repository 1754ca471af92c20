/*
 * Drives the erasure of one file and words its refusal. erase_types runs the parser's
 * find_type_syntax over the source, applies the spans it finds with apply_erasures, and turns any
 * SyntaxFault, FinalFault or std::bad_alloc into an EraseFault instead of letting it escape.
 * describe_erase_failure turns a fault's byte offset into a 1-based line and column with locate,
 * and adds kExplanation for unsupported syntax or a fault whose offset points at `@`.
 */
#include "typescript/type_eraser.hpp"

#include <limits>
#include <new>

#include "typescript/erasure.hpp"
#include "typescript/syntax_fault.hpp"
#include "typescript/type_syntax_parser.hpp"

namespace quorvalent::typescript {
namespace {

// Appended to the message of every unsupported fault and of any fault whose offset points at an
// `@`.
constexpr std::string_view kExplanation =
    ": a plugin runs TypeScript whose types can be erased, so enums, namespaces with code, parameter properties, "
    "`import x = require()` and decorators cannot be used";

struct LineAndColumn {
  std::size_t line = 1;
  std::size_t column = 1;
};

// Lines end at \n, \r\n, \r, U+2028 and U+2029; columns count characters, not bytes.
LineAndColumn locate(std::string_view source, std::size_t offset) {
  LineAndColumn where;
  // An offset past the end is clamped, so a fault at end of input gets the position just after the
  // last character.
  if (offset > source.size()) offset = source.size();
  for (std::size_t i = 0; i < offset; ++i) {
    const auto c = static_cast<unsigned char>(source[i]);
    if (c == '\n' || (c == '\r' && (i + 1 >= source.size() || source[i + 1] != '\n'))) {
      ++where.line;
      where.column = 1;
    } else if (c == 0xE2 && i + 2 < source.size() && static_cast<unsigned char>(source[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(source[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(source[i + 2]) == 0xA9)) {
      ++where.line;
      where.column = 1;
      // Skips the two continuation bytes of U+2028 or U+2029 so they add nothing to the next
      // line's column.
      i += 2;
    } else if (c == '\r' || (c & 0xC0) == 0x80) {
      // The \r of \r\n, and UTF-8 continuation bytes, do not move the column.
    } else {
      ++where.column;
    }
  }
  return where;
}

}  // namespace

EraseOutput erase_types(std::string_view /*file_name*/, std::string_view source) {
  EraseOutput output;
  // Offsets travel as 32-bit values through the parser and its faults, so a source of 2^32 − 1
  // bytes or more is refused before parsing starts.
  if (source.size() >= std::numeric_limits<std::uint32_t>::max()) {
    output.faults.push_back(EraseFault{"the file is too large to erase", std::nullopt, false});
    return output;
  }
  try {
    output.javascript = apply_erasures(source, find_type_syntax(source));
  } catch (const SyntaxFault& fault) {
    output.faults.push_back(EraseFault{fault.message, fault.offset, false});
  } catch (const FinalFault& fault) {
    output.faults.push_back(EraseFault{fault.message, fault.offset, fault.unsupported});
  } catch (const std::bad_alloc&) {
    output.faults.push_back(EraseFault{"out of memory while erasing types", std::nullopt, false});
  }
  return output;
}

std::string describe_erase_failure(std::string_view file_name, std::string_view source, const EraseFault& fault) {
  std::string where(file_name);
  if (fault.offset) {
    const auto position = locate(source, *fault.offset);
    where += ':' + std::to_string(position.line) + ':' + std::to_string(position.column);
  }
  if (fault.unsupported) return where + ": " + fault.message + std::string(kExplanation);
  if (fault.offset && *fault.offset < source.size() && source[*fault.offset] == '@') {
    return where + ": decorators are not supported" + std::string(kExplanation);
  }
  return where + ": " + fault.message;
}

}  // namespace quorvalent::typescript
