#include "runtime/bytecode/reader.hpp"

#include <optional>

namespace quorvalent::runtime::bytecode {

engine::Value read(JSContext* context, std::span<const std::uint8_t> bytecode, engine::MemoryMeter* meter) {
  const bool was_exceeded = meter != nullptr && meter->exceeded();
  engine::Value read;
  {
    std::optional<engine::MemoryMeter::LimitSetAside> unlimited;
    if (meter != nullptr) unlimited.emplace(*meter);
    // The reader copies what it keeps, so the bytes may stay in read-only memory.
    read = engine::Value::take(context, JS_ReadObject(context, bytecode.data(), bytecode.size(), JS_READ_OBJ_BYTECODE));
  }
  if (read.is_exception() || meter == nullptr || was_exceeded || !meter->exceeded()) return read;
  read = engine::Value();
  return engine::Value::take(context, JS_ThrowOutOfMemory(context));
}

}  // namespace quorvalent::runtime::bytecode
