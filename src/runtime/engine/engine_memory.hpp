#pragma once
// A memory resource drawing from the engine's allocator, so what native code keeps on a
// runtime's behalf counts against the plugin's memory limit like the runtime's own objects.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>

#include "quickjs.h"

namespace quorvalent::runtime::engine {

class EngineMemory final : public std::pmr::memory_resource {
 public:
  explicit EngineMemory(JSRuntime* runtime) : runtime_(runtime) {}

 private:
  // The engine's blocks are aligned for 8 bytes only: each block is made aligned by hand (a
  // pool asks for blocks aligned to their size), the distance back to the engine's block kept
  // in the eight bytes before it. The alignment a caller gives back when freeing is not relied on.
  void* do_allocate(std::size_t bytes, std::size_t alignment) override {
    const std::size_t align = alignment < 8 ? 8 : alignment;
    auto* raw = static_cast<unsigned char*>(js_malloc_rt(runtime_, bytes + align));
    if (raw == nullptr) throw std::bad_alloc();
    const std::size_t offset = align - (reinterpret_cast<std::uintptr_t>(raw) & (align - 1));
    std::memcpy(raw + offset - sizeof offset, &offset, sizeof offset);
    return raw + offset;
  }
  void do_deallocate(void* block, std::size_t, std::size_t) override {
    auto* at = static_cast<unsigned char*>(block);
    std::size_t offset = 0;
    std::memcpy(&offset, at - sizeof offset, sizeof offset);
    js_free_rt(runtime_, at - offset);
  }
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  JSRuntime* runtime_;
};

}  // namespace quorvalent::runtime::engine
