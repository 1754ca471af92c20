/*
 * Exposes the bundled prelude text, linked in as a C byte array with its size, and pairs a copy
 * with the private modules' sources for a loader, with no bytecode.
 */
#include "prelude/prelude_source.hpp"

#include <cstddef>

#include "prelude/prelude_modules.hpp"

extern "C" const unsigned char qph_prelude_js[];
extern "C" const std::size_t qph_prelude_js_size;

namespace quorvalent::prelude {

std::string_view prelude_source() { return {reinterpret_cast<const char*>(qph_prelude_js), qph_prelude_js_size}; }

runtime::PreludeCode prelude_from_source() {
  return {.source = std::string(prelude_source()), .bytecode = {}, .modules = prelude_module_sources()};
}

}  // namespace quorvalent::prelude
