#include "prelude/prelude_source.hpp"

#include <cstddef>

extern "C" const unsigned char qph_prelude_js[];
extern "C" const std::size_t qph_prelude_js_size;

namespace quorvalent::prelude {

std::string_view prelude_source() { return {reinterpret_cast<const char*>(qph_prelude_js), qph_prelude_js_size}; }

}  // namespace quorvalent::prelude
