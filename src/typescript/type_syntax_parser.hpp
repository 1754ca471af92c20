// The parser that finds every piece of type syntax in a TypeScript module.
#pragma once

#include <string_view>
#include <vector>

#include "typescript/erasure.hpp"

namespace quorvalent::typescript {

// Parses the whole module and returns what erasing removes. Throws SyntaxFault for malformed
// source and FinalFault for syntax that erasing cannot support, a decorator, or nesting deeper
// than `kMaxNesting`.
std::vector<Erasure> find_type_syntax(std::string_view source);

// How deep brackets, statements and types may nest. Deeper input is refused instead of risking
// the thread's stack.
inline constexpr int kMaxNesting = 1000;

}  // namespace quorvalent::typescript
