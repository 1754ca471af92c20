#include "runtime/bytecode/reader.hpp"

namespace quorvalent::runtime::bytecode {

JSValue read(JSContext* context, std::span<const std::uint8_t> bytecode) {
  // The reader copies what it keeps, so the bytes may stay in read-only memory.
  return JS_ReadObject(context, bytecode.data(), bytecode.size(), JS_READ_OBJ_BYTECODE);
}

}  // namespace quorvalent::runtime::bytecode
