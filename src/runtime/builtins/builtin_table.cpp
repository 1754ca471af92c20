/*
 * Finds a builtin module by name with a binary search, so the table must be sorted ascending by
 * name; a name not present gives null.
 */
#include "runtime/builtins/builtin_table.hpp"

#include <algorithm>

namespace quorvalent::runtime {

const BuiltinModule* find_builtin(std::span<const BuiltinModule> table, std::string_view name) {
  auto found = std::lower_bound(table.begin(), table.end(), name,
                                [](const BuiltinModule& entry, std::string_view key) { return entry.name < key; });
  if (found == table.end() || found->name != name) return nullptr;
  return &*found;
}

}  // namespace quorvalent::runtime
