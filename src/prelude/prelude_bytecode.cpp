/*
 * Exposes the prelude's build-time bytecode, linked in as a C array with its size, and pairs it
 * with the private modules' bytecode for a loader, with no source.
 */
#include "prelude/prelude_bytecode.hpp"

#include <cstddef>

#include "prelude/prelude_modules.hpp"

extern "C" const unsigned char qph_prelude_bytecode[];
extern "C" const std::size_t qph_prelude_bytecode_size;

namespace quorvalent::prelude {

std::span<const std::uint8_t> prelude_bytecode() { return {qph_prelude_bytecode, qph_prelude_bytecode_size}; }

runtime::PreludeCode prelude_from_bytecode() {
  return {.source = {}, .bytecode = prelude_bytecode(), .modules = prelude_module_bytecode()};
}

}  // namespace quorvalent::prelude
