#include "runtime/bytecode/reader.hpp"

#include <optional>

namespace quorvalent::runtime::bytecode {

JSValue read(JSContext* context, std::span<const std::uint8_t> bytecode, engine::MemoryMeter* meter) {
  const bool was_exceeded = meter != nullptr && meter->exceeded();
  JSValue read;
  {
    std::optional<engine::MemoryMeter::LimitSetAside> unlimited;
    if (meter != nullptr) unlimited.emplace(*meter);
    // The reader copies what it keeps, so the bytes may stay in read-only memory.
    read = JS_ReadObject(context, bytecode.data(), bytecode.size(), JS_READ_OBJ_BYTECODE);
  }
  if (JS_IsException(read) || meter == nullptr || was_exceeded || !meter->exceeded()) return read;
  JS_FreeValue(context, read);
  return JS_ThrowOutOfMemory(context);
}

}  // namespace quorvalent::runtime::bytecode
