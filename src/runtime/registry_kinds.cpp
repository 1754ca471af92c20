#include "runtime/registry_kinds.hpp"

#include <algorithm>

namespace quorvalent::runtime {
namespace {

constexpr std::array<std::string_view, registry_kind_count> names = {"views", "commands", "slash",    "tool_renderers",
                                                                     "tools", "agents",   "mentions", "palette"};

}  // namespace

std::optional<RegistryKind> registry_kind_named(std::string_view name) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return static_cast<RegistryKind>(i);
  }
  return std::nullopt;
}

std::string_view registry_kind_name(RegistryKind kind) { return names[static_cast<std::size_t>(kind)]; }

bool ChangedKinds::any() const {
  return std::any_of(set_.begin(), set_.end(), [](bool s) { return s; });
}

}  // namespace quorvalent::runtime
