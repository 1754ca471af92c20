#pragma once
// The kinds of registration a plugin's prelude can announce as changed, and the set of those
// announced since the last flush. The kinds themselves (and how each is announced) are declared
// once, in src/prelude/registry_kinds.json, which the build turns into registry_kind_rows.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "runtime/registry_kind_rows.hpp"

namespace quorvalent::runtime {

inline constexpr std::size_t registry_kind_count = registry_kind_rows.size();

// The kind named exactly by `name` ("views", "tool_renderers", ...), or none.
std::optional<RegistryKind> registry_kind_named(std::string_view name);
std::string_view registry_kind_name(RegistryKind kind);

class ChangedKinds {
 public:
  void mark(RegistryKind kind) { set_[static_cast<std::size_t>(kind)] = true; }
  bool has(RegistryKind kind) const { return set_[static_cast<std::size_t>(kind)]; }
  bool any() const;
  // The marks so far, leaving none.
  ChangedKinds take() {
    ChangedKinds taken = *this;
    set_ = {};
    return taken;
  }
  void clear() { set_ = {}; }

 private:
  std::array<bool, registry_kind_count> set_{};
};

}  // namespace quorvalent::runtime
