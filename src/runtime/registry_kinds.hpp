#pragma once
// The eight kinds of registration a plugin's prelude can announce as changed, and the set of
// those announced since the last flush.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvalent::runtime {

enum class RegistryKind { views, commands, slash, tool_renderers, tools, agents, mentions, palette };
inline constexpr std::size_t registry_kind_count = 8;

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
