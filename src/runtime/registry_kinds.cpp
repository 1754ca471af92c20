/*
 * Maps names to kinds by a linear scan of the generated rows, and maps kinds back to names by row
 * index.
 */
#include "runtime/registry_kinds.hpp"

#include <algorithm>

namespace quorvalent::runtime {

std::optional<RegistryKind> registry_kind_named(std::string_view name) {
  for (const RegistryKindRow& row : registry_kind_rows) {
    if (row.name == name) return row.kind;
  }
  return std::nullopt;
}

std::string_view registry_kind_name(RegistryKind kind) {
  // The kind's numeric value is used as its row's position in registry_kind_rows.
  return registry_kind_rows[static_cast<std::size_t>(kind)].name;
}

bool ChangedKinds::any() const {
  return std::any_of(set_.begin(), set_.end(), [](bool s) { return s; });
}

}  // namespace quorvalent::runtime
