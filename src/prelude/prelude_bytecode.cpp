#include "prelude/prelude_bytecode.hpp"

#include <cstddef>

extern "C" const unsigned char qph_prelude_bytecode[];
extern "C" const std::size_t qph_prelude_bytecode_size;

namespace quorvalent::prelude {

std::span<const std::uint8_t> prelude_bytecode() { return {qph_prelude_bytecode, qph_prelude_bytecode_size}; }

}  // namespace quorvalent::prelude
