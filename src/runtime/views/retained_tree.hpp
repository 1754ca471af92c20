#pragma once
// The retained tree of a view: a copy of the nodes the kernel holds for it, with each node's
// props as the kernel holds them (handlers as true, objects by their JSON text). Everything it
// holds comes from a pool of its own over one memory resource, so an engine can count the tree
// as its own memory, and a diff that stops halfway (leaving nodes no list holds) leaks nothing:
// the tree is then dropped, and the pool frees every node with it.
#include <cstdint>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

namespace quorvalent::runtime::views {

// What a held prop is. A handler is held as the boolean true, as the kernel sees it.
enum class HeldKind : std::uint8_t { string, number, boolean, object, other };

struct HeldProp {
  using allocator_type = std::pmr::polymorphic_allocator<char>;
  HeldProp(std::string_view name_, allocator_type allocator) : name(name_, allocator), text(allocator) {}
  HeldProp(const HeldProp& other, allocator_type allocator)
      : name(other.name, allocator),
        kind(other.kind),
        boolean(other.boolean),
        number(other.number),
        text(other.text, allocator) {}
  HeldProp(HeldProp&& other, allocator_type allocator)
      : name(std::move(other.name), allocator),
        kind(other.kind),
        boolean(other.boolean),
        number(other.number),
        text(std::move(other.text), allocator) {}
  HeldProp& operator=(const HeldProp&) = default;
  HeldProp& operator=(HeldProp&&) = default;

  std::pmr::string name;
  HeldKind kind = HeldKind::other;
  bool boolean = false;
  double number = 0;
  // A string's UTF-8, or an object's JSON text.
  std::pmr::string text;
};

struct Node {
  using allocator_type = std::pmr::polymorphic_allocator<char>;
  Node(std::uint64_t id_, std::string_view type_, allocator_type allocator)
      : id(id_), type(type_, allocator), key(allocator), props(allocator), children(allocator) {}

  std::uint64_t id;
  std::pmr::string type;
  bool keyed = false;
  std::pmr::string key;
  // In the order the kernel's object keeps them (see `ordered_names`).
  std::pmr::vector<HeldProp> props;
  // How many props the element had when the node was last brought up to it.
  std::uint32_t n = 0;
  std::pmr::vector<Node*> children;
  // Where the next prop is most likely found: members usually come in the held order.
  std::uint32_t cursor = 0;

  HeldProp* find(std::string_view name);
};

// The names of a node's props in the order an object of them lists its keys: the array-index
// names first, by value, then the others in the order they were added.
std::vector<std::string_view> ordered_names(const Node& node);

class RetainedTree {
 public:
  explicit RetainedTree(std::pmr::memory_resource* resource = std::pmr::get_default_resource())
      : pool_(resource), allocator_(&pool_) {}
  // The pool frees every node at once; a node holds nothing but memory from it.
  ~RetainedTree() = default;
  RetainedTree(const RetainedTree&) = delete;
  RetainedTree& operator=(const RetainedTree&) = delete;

  Node* root() const { return root_; }
  void set_root(Node* node) { root_ = node; }
  std::uint64_t take_id() { return next_id_++; }

  Node* make(std::uint64_t id, std::string_view type) { return allocator_.new_object<Node>(id, type); }
  // Frees a node and everything below it.
  void release(Node* node);
  std::pmr::polymorphic_allocator<char> allocator() const { return allocator_; }

 private:
  std::pmr::unsynchronized_pool_resource pool_;
  std::pmr::polymorphic_allocator<char> allocator_;
  Node* root_ = nullptr;
  std::uint64_t next_id_ = 1;
};

}  // namespace quorvalent::runtime::views
