/*
 * Gives a node's prop lookup, the engine's key order for a node's props, and the release of a
 * subtree back to the tree's pool. `find` keeps a per-node cursor, so lookups made in the held
 * order cost one comparison each. `ordered_names` uses `index_name` to pull out the array-index
 * names before keeping the rest in held order.
 */
#include "runtime/views/retained_tree.hpp"

#include <algorithm>

namespace quorvalent::runtime::views {
namespace {

// An array index as the engine orders keys: a canonical decimal below 2^32 - 1.
bool index_name(std::string_view name, std::uint64_t& value) {
  // "0" alone is allowed, but "01" is not; ten digits cannot overflow 64 bits.
  if (name.empty() || name.size() > 10 || (name.size() > 1 && name[0] == '0')) return false;
  value = 0;
  for (char c : name) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  // 4294967295 itself is not an index, only the values below it.
  return value < 4294967295ULL;
}

}  // namespace

HeldProp* Node::find(std::string_view name) {
  const std::size_t size = props.size();
  // A hit moves the cursor on, so the next name in held order is checked first.
  if (cursor < size && props[cursor].name == name) return &props[cursor++];
  for (std::size_t i = 0; i < size; ++i) {
    if (props[i].name == name) {
      // A miss leaves the cursor where it was; a hit after a full scan sets it just past the
      // match.
      cursor = static_cast<std::uint32_t>(i + 1);
      return &props[i];
    }
  }
  return nullptr;
}

std::vector<std::string_view> ordered_names(const Node& node) {
  std::vector<std::pair<std::uint64_t, std::string_view>> indices;
  std::vector<std::string_view> names;
  names.reserve(node.props.size());
  for (const HeldProp& prop : node.props) {
    std::uint64_t value = 0;
    if (index_name(prop.name, value)) indices.emplace_back(value, prop.name);
  }
  if (indices.empty()) {
    for (const HeldProp& prop : node.props) names.push_back(prop.name);
    return names;
  }
  // With props "b", "2", "a", "10", this gives "2", "10", "b", "a".
  std::sort(indices.begin(), indices.end());
  for (const auto& [value, name] : indices) names.push_back(name);
  for (const HeldProp& prop : node.props) {
    std::uint64_t value = 0;
    if (!index_name(prop.name, value)) names.push_back(prop.name);
  }
  return names;
}

void RetainedTree::release(Node* node) {
  if (node == nullptr) return;
  // Depth is bounded by the diff, so the recursion is too.
  for (Node* child : node->children) release(child);
  // Children go first because deleting the node destroys its `children` vector.
  allocator_.delete_object(node);
}

}  // namespace quorvalent::runtime::views
