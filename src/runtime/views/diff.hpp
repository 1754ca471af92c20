#pragma once
// The diff of a view: a render's element tree against the retained tree, written as the
// operations of one `ui/patch`. The elements are read through a source, which gives what the
// diff needs to know of each (its type, key, members and children) and does what only the
// engine can (recording handlers, writing object props as JSON); the diff itself keeps the
// tree and decides every operation and its order.
//
// A source provides, for its own `Item` (one value of the render, owned):
//   Item as_element(Item&&)                   a child or root as an element (text, "empty", ...)
//   std::string_view type(Item&)              an element's type
//   const std::optional<std::string>& key(Item&)   the key as keys are made, none when keyless
//   void members(Item&, std::string_view children_prop, F)   calls F(const Member&, Ref&) for
//                                            each member that is set, in order, skipping `type`,
//                                            `key` and the children prop
//   bool member_set(Item&, std::string_view)  whether the element still has that member set
//   std::vector<Item> children(Item&, std::string_view prop)   the flattened child list
//   ChildShape shape(Item&)                   what a raw child is
//   std::optional<std::string_view> raw_type(Item&)   a raw child's type when it is a string
//   std::string_view text(Item&)              a string or number child as text
//   std::size_t canvas_commands(Item&)        the length of an array `commands`, else 0
//   void record_handler(std::uint64_t id, std::string_view path, Ref&)
//   std::optional<std::string_view> sign(std::uint64_t id, std::string_view name, Ref&)
//                                            an object prop wired (handlers recorded) as JSON;
//                                            none when it writes as nothing
//   std::optional<std::string_view> other_json(Ref&)   the JSON of a symbol or bigint; none
//                                            when it writes as nothing
//   [[noreturn]] void fail_limit(std::string message), fail_depth(); void poll()
// A source stops the diff by throwing DiffAborted once the engine holds the reason.
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/views/patch_text.hpp"
#include "runtime/views/retained_tree.hpp"

namespace quorvalent::runtime::views {

struct DiffAborted {};

enum class ValueKind : std::uint8_t { function, object, string, number, boolean, other };

// One member of an element that is set (neither null nor undefined).
struct Member {
  std::string_view name;
  ValueKind kind = ValueKind::other;
  std::string_view text;  // a string's UTF-8
  double number = 0;
  bool boolean = false;
};

enum class ChildShape : std::uint8_t { element, text, other };

// The prop that holds a container type's children; empty for other types.
std::string_view children_prop(std::string_view type);

inline constexpr std::size_t max_nodes = 50000;
inline constexpr std::size_t max_canvas_commands = 20000;
// Deeper trees stop the diff as a stack overflow would; the interpreter stops well before.
inline constexpr int max_depth = 3000;

template <class Source>
class Diff {
 public:
  using Item = typename Source::Item;

  Diff(Source& source, RetainedTree& tree, std::string& ops) : source_(source), tree_(tree), ops_(ops) {}

  // Patches the root: `rendered` is none when the render drew nothing.
  void patch(std::optional<Item> rendered, bool reset) {
    Node* root = tree_.root();
    if (!rendered) {
      if (root != nullptr) write_remove(root->id);
      if (root != nullptr || reset) begin_op("root") += ",\"id\":null}";
      tree_.set_root(nullptr);
      tree_.release(root);
      return;
    }
    Item element = source_.as_element(std::move(*rendered));
    if (root != nullptr && root->type == source_.type(element) && same_key(*root, source_.key(element))) {
      update(root, element, 0);
      return;
    }
    Node* created = create(element, 0);
    begin_op("root");
    write_id(created->id) += '}';
    if (root != nullptr) write_remove(root->id);
    tree_.set_root(created);
    tree_.release(root);
  }

 private:
  static bool same_key(const Node& node, const std::optional<std::string>& key) {
    return key ? node.keyed && std::string_view(node.key) == *key : !node.keyed;
  }

  std::string& begin_op(const char* op) {
    if (!ops_.empty()) ops_ += ',';
    ops_ += "{\"op\":\"";
    ops_ += op;
    ops_ += '"';
    return ops_;
  }
  std::string& write_id(std::uint64_t id, const char* name = "id") {
    ops_ += ",\"";
    ops_ += name;
    ops_ += "\":";
    ops_ += std::to_string(id);
    return ops_;
  }
  void write_remove(std::uint64_t id) {
    begin_op("remove");
    write_id(id) += '}';
  }
  void write_place(const char* op, std::uint64_t parent, std::uint64_t id, const Node* before) {
    begin_op(op);
    write_id(parent, "parent");
    write_id(id);
    if (before != nullptr) write_id(before->id, "before");
    ops_ += '}';
  }

  void count_node(std::string_view type, Item& element) {
    if (++nodes_ > max_nodes) source_.fail_limit("a view may draw at most " + std::to_string(max_nodes) + " nodes");
    if (type == "canvas") {
      commands_ += source_.canvas_commands(element);
      if (commands_ > max_canvas_commands)
        source_.fail_limit("a view may hold at most " + std::to_string(max_canvas_commands) + " canvas commands");
    }
    if ((nodes_ & 1023) == 0) source_.poll();
  }

  // Writes `"name":json` into the members of an object being written.
  static void write_member(std::string& out, bool& first, std::string_view name, std::string_view json) {
    if (!first) out += ',';
    first = false;
    append_quoted(out, name);
    out += ':';
    out += json;
  }

  // Stores a member that is not an object into a held prop and writes it (a symbol writes as
  // nothing).
  template <class Ref>
  void store(HeldProp& held, const Member& member, Ref& ref, std::string& out, bool& first) {
    switch (member.kind) {
      case ValueKind::function:
        held.kind = HeldKind::boolean;
        held.boolean = true;
        held.text.clear();
        write_member(out, first, member.name, "true");
        break;
      case ValueKind::object: break;  // store_object
      case ValueKind::string:
        held.kind = HeldKind::string;
        held.text.assign(member.text);
        if (!first) out += ',';
        first = false;
        append_quoted(out, member.name);
        out += ':';
        append_quoted(out, member.text);
        break;
      case ValueKind::number:
        held.kind = HeldKind::number;
        held.number = member.number;
        held.text.clear();
        if (!first) out += ',';
        first = false;
        append_quoted(out, member.name);
        out += ':';
        append_number(out, member.number);
        break;
      case ValueKind::boolean:
        held.kind = HeldKind::boolean;
        held.boolean = member.boolean;
        held.text.clear();
        write_member(out, first, member.name, member.boolean ? "true" : "false");
        break;
      case ValueKind::other: {
        held.kind = HeldKind::other;
        held.text.clear();
        if (auto json = source_.other_json(ref)) write_member(out, first, member.name, *json);
        break;
      }
    }
  }
  // An object prop: its JSON kept as the held text (an object that writes as nothing is held
  // with `boolean` false).
  static void store_object(HeldProp& held, const std::optional<std::string_view>& sig, std::string& out, bool& first,
                           std::string_view name) {
    held.kind = HeldKind::object;
    held.boolean = sig.has_value();
    held.text.assign(sig ? *sig : std::string_view());
    if (sig) write_member(out, first, name, *sig);
  }

  // A new node for the element and its subtree, announced top-down.
  Node* create(Item& element, int depth) {
    if (depth > max_depth) source_.fail_depth();
    const std::uint64_t id = tree_.take_id();
    const std::string_view type = source_.type(element);
    const std::string_view children = children_prop(type);
    Node* node = tree_.make(id, type);
    std::string& out = props_text_;
    out.clear();
    bool first = true;
    std::uint32_t n = 0;
    source_.members(element, children, [&](const Member& member, auto& ref) {
      HeldProp& held = node->props.emplace_back(member.name);
      if (member.kind == ValueKind::function) {
        source_.record_handler(id, member.name, ref);
      }
      if (member.kind == ValueKind::object) {
        store_object(held, source_.sign(id, member.name, ref), out, first, member.name);
      } else {
        store(held, member, ref, out, first);
      }
      ++n;
    });
    node->n = n;
    count_node(type, element);
    begin_op("create");
    write_id(id);
    ops_ += ",\"type\":";
    append_quoted(ops_, type);
    ops_ += ",\"props\":{";
    ops_ += out;
    ops_ += "}}";
    if (const auto& key = source_.key(element)) {
      node->keyed = true;
      node->key.assign(*key);
    }
    if (!children.empty()) {
      std::vector<Item> list = source_.children(element, children);
      if (!list.empty()) {
        node->children.reserve(list.size());
        for (Item& raw : list) {
          Item child = source_.as_element(std::move(raw));
          Node* made = create(child, depth + 1);
          node->children.push_back(made);
          write_place("insert", id, made->id, nullptr);
        }
      }
    }
    return node;
  }

  static bool same_primitive(const HeldProp& held, const Member& member) {
    switch (member.kind) {
      case ValueKind::string: return held.kind == HeldKind::string && held.text == member.text;
      case ValueKind::number: return held.kind == HeldKind::number && held.number == member.number;
      case ValueKind::boolean: return held.kind == HeldKind::boolean && held.boolean == member.boolean;
      case ValueKind::other: return held.kind == HeldKind::other;
      case ValueKind::function:
      case ValueKind::object: return false;
    }
    return false;
  }

  // Brings a node of the same type and key up to the element: its own "setText" or
  // "setProps" first, then its children.
  void update(Node* node, Item& element, int depth) {
    if (depth > max_depth) source_.fail_depth();
    const std::uint64_t id = node->id;
    const std::string_view children = children_prop(node->type);
    std::string changed;
    bool first = true;
    std::uint32_t changes = 0;
    std::string last_changed;
    bool added = false;
    std::uint32_t seen = 0;
    node->cursor = 0;
    source_.members(element, children, [&](const Member& member, auto& ref) {
      HeldProp* held = node->find(member.name);
      if (held != nullptr && member.kind != ValueKind::object && member.kind != ValueKind::function &&
          same_primitive(*held, member)) {
        ++seen;
        return;
      }
      if (held != nullptr && member.kind == ValueKind::function && held->kind == HeldKind::boolean && held->boolean) {
        // A handler that stays a handler (or the boolean true) sends nothing; the new function
        // is the one events reach.
        ++seen;
        source_.record_handler(id, member.name, ref);
        return;
      }
      ++seen;
      std::optional<std::string_view> sig;
      switch (member.kind) {
        case ValueKind::function: source_.record_handler(id, member.name, ref); break;
        case ValueKind::object: {
          sig = source_.sign(id, member.name, ref);
          // Unchanged when the text is the held object's, or when neither writes as anything.
          const bool held_sig = held != nullptr && held->kind == HeldKind::object && held->boolean;
          if (held_sig ? sig && held->text == *sig : !sig) return;
          break;
        }
        case ValueKind::number:
          if (std::isnan(member.number) && held != nullptr && held->kind == HeldKind::number &&
              std::isnan(held->number))
            return;
          break;
        default: break;
      }
      if (held == nullptr) {
        added = true;
        held = &node->props.emplace_back(member.name);
        node->cursor = static_cast<std::uint32_t>(node->props.size());
      }
      if (member.kind == ValueKind::object) {
        store_object(*held, sig, changed, first, member.name);
      } else {
        store(*held, member, ref, changed, first);
      }
      ++changes;
      last_changed.assign(member.name);
    });
    std::string unset;
    if (added || seen != node->n) {
      std::vector<std::string> gone;
      for (std::string_view name : ordered_names(*node)) {
        if (!source_.member_set(element, name)) gone.emplace_back(name);
      }
      for (const std::string& name : gone) {
        for (auto it = node->props.begin(); it != node->props.end(); ++it) {
          if (std::string_view(it->name) == name) {
            node->props.erase(it);
            break;
          }
        }
        unset += unset.empty() ? '[' : ',';
        append_quoted(unset, name);
      }
      node->n = seen;
    }
    count_node(node->type, element);
    if (changes > 0 || !unset.empty()) {
      const HeldProp* text = changes == 1 && unset.empty() && last_changed == "text" ? node->find("text") : nullptr;
      if (text != nullptr && text->kind == HeldKind::string) {
        begin_op("setText");
        write_id(id);
        ops_ += ",\"text\":";
        append_quoted(ops_, text->text);
        ops_ += '}';
      } else {
        write_set_props(id, changed, unset);
      }
    }
    if (!children.empty()) reconcile(node, element, children, depth);
  }

  void write_set_props(std::uint64_t id, const std::string& changed, const std::string& unset) {
    begin_op("setProps");
    write_id(id);
    ops_ += ",\"props\":{";
    ops_ += changed;
    ops_ += '}';
    if (!unset.empty()) {
      ops_ += ",\"unset\":";
      ops_ += unset;
      ops_ += ']';
    }
    ops_ += '}';
  }

  // What `update` does for the text element a string or number child stands for.
  void update_text(Node* node, std::string_view text) {
    node->cursor = 0;
    HeldProp* held = node->find("text");
    bool added = false;
    bool changed = false;
    if (held == nullptr || held->kind != HeldKind::string || held->text != text) {
      if (held == nullptr) {
        added = true;
        held = &node->props.emplace_back("text");
      }
      held->kind = HeldKind::string;
      held->text.assign(text);
      changed = true;
    }
    std::string unset;
    if (added || node->n != 1) {
      std::vector<std::string> gone;
      for (std::string_view name : ordered_names(*node))
        if (name != "text") gone.emplace_back(name);
      for (const std::string& name : gone) {
        for (auto it = node->props.begin(); it != node->props.end(); ++it) {
          if (std::string_view(it->name) == name) {
            node->props.erase(it);
            break;
          }
        }
        unset += unset.empty() ? '[' : ',';
        append_quoted(unset, name);
      }
      node->n = 1;
    }
    if (++nodes_ > max_nodes) source_.fail_limit("a view may draw at most " + std::to_string(max_nodes) + " nodes");
    if (unset.empty()) {
      if (changed) {
        begin_op("setText");
        write_id(node->id);
        ops_ += ",\"text\":";
        append_quoted(ops_, text);
        ops_ += '}';
      }
    } else {
      std::string props;
      if (changed) {
        props = "\"text\":";
        append_quoted(props, text);
      }
      write_set_props(node->id, props, unset);
    }
  }

  // True when every child keeps its place: the same count, and at each position an element of
  // the held node's type and key, or a string or number where a keyless text node is held
  // (as long as no held key repeats: matching would then pair the same positions).
  bool same_in_place(std::vector<Item>& list, const std::pmr::vector<Node*>& old) {
    if (list.size() != old.size()) return false;
    bool texts = false;
    std::size_t keyed = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
      Item& child = list[i];
      const Node& held = *old[i];
      const ChildShape shape = source_.shape(child);
      if (shape == ChildShape::text) {
        if (held.type != "text" || held.keyed) return false;
        texts = true;
        continue;
      }
      if (shape != ChildShape::element) return false;
      const auto type = source_.raw_type(child);
      if (!type || *type != held.type) return false;
      if (!same_key(held, source_.key(child))) return false;
      if (held.keyed) ++keyed;
    }
    if (texts && keyed > 1) {
      std::unordered_map<std::string_view, bool> keys;
      for (const Node* held : old) {
        if (!held->keyed) continue;
        if (!keys.emplace(held->key, true).second) return false;
      }
    }
    return true;
  }

  // Matches the new children to the old ones by key, else by type in order, and sends the
  // removes, creates, inserts and moves that turn the kernel's list into the new one.
  void reconcile(Node* node, Item& element, std::string_view prop, int depth) {
    std::vector<Item> list = source_.children(element, prop);
    std::pmr::vector<Node*>& old = node->children;
    if (same_in_place(list, old)) {
      for (std::size_t i = 0; i < list.size(); ++i) {
        if (source_.shape(list[i]) == ChildShape::element) {
          update(old[i], list[i], depth + 1);
        } else {
          update_text(old[i], source_.text(list[i]));
        }
      }
      return;
    }
    const std::uint64_t parent = node->id;
    std::vector<Item> elements;
    elements.reserve(list.size());
    for (Item& raw : list) elements.push_back(source_.as_element(std::move(raw)));

    std::unordered_map<std::string_view, std::size_t> by_key;
    std::unordered_map<std::string_view, std::pair<std::vector<std::size_t>, std::size_t>> queues;
    for (std::size_t i = 0; i < old.size(); ++i) {
      const Node* child = old[i];
      if (child->keyed) {
        by_key.emplace(child->key, i);
      } else {
        queues[child->type].first.push_back(i);
      }
    }
    std::vector<bool> taken(old.size(), false);
    constexpr std::size_t none = static_cast<std::size_t>(-1);
    std::vector<std::size_t> matched(elements.size(), none);
    for (std::size_t i = 0; i < elements.size(); ++i) {
      Item& child = elements[i];
      const auto& key = source_.key(child);
      const std::string_view type = source_.type(child);
      std::size_t match = none;
      if (key) {
        const auto found = by_key.find(*key);
        if (found != by_key.end() && old[found->second]->type == type && !taken[found->second]) match = found->second;
      } else {
        const auto queue = queues.find(type);
        if (queue != queues.end()) {
          auto& [entries, next] = queue->second;
          while (next < entries.size()) {
            const std::size_t candidate = entries[next++];
            if (!taken[candidate]) {
              match = candidate;
              break;
            }
          }
        }
      }
      if (match != none) {
        taken[match] = true;
        matched[i] = match;
        update(old[match], child, depth + 1);
      }
    }

    // The kernel's order after the removes, as a linked list of the kept nodes.
    struct Links {
      Node* previous = nullptr;
      Node* next = nullptr;
    };
    std::unordered_map<Node*, Links> links;
    Node* last = nullptr;
    std::vector<Node*> removed;
    for (std::size_t i = 0; i < old.size(); ++i) {
      Node* child = old[i];
      if (!taken[i]) {
        write_remove(child->id);
        removed.push_back(child);
        continue;
      }
      links[child] = Links{last, nullptr};
      if (last != nullptr) links[last].next = child;
      last = child;
    }
    auto unlink = [&](Node* at) {
      const Links here = links[at];
      if (here.previous != nullptr) {
        links[here.previous].next = here.next;
      }
      if (here.next != nullptr) {
        links[here.next].previous = here.previous;
      } else {
        last = here.previous;
      }
    };
    auto link_before = [&](Node* at, Node* following) {
      Node* before = following == nullptr ? last : links[following].previous;
      links[at] = Links{before, following};
      if (before != nullptr) links[before].next = at;
      if (following != nullptr) {
        links[following].previous = at;
      } else {
        last = at;
      }
    };

    std::pmr::vector<Node*> children(elements.size(), nullptr, tree_.allocator());
    Node* following = nullptr;
    for (std::size_t i = elements.size(); i-- > 0;) {
      Node* at = nullptr;
      if (matched[i] == none) {
        // A failure past here leaves nodes that no list holds; the tree is then dropped, and
        // its memory resource frees them with it.
        at = create(elements[i], depth + 1);
        write_place("insert", parent, at->id, following);
        link_before(at, following);
      } else {
        at = old[matched[i]];
        if (links[at].next != following) {
          write_place("move", parent, at->id, following);
          unlink(at);
          link_before(at, following);
        }
      }
      children[i] = at;
      following = at;
    }
    node->children = std::move(children);
    for (Node* gone : removed) tree_.release(gone);
  }

  Source& source_;
  RetainedTree& tree_;
  std::string& ops_;
  std::string props_text_;
  std::size_t nodes_ = 0;
  std::size_t commands_ = 0;
};

}  // namespace quorvalent::runtime::views
