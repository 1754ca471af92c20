#pragma once
// Atoms held for as long as this lives: a fixed table of names made once, or an object's own
// keys read in order.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "quickjs.h"

namespace quorvalent::runtime::engine {

class AtomList {
 public:
  explicit AtomList(JSRuntime* runtime) : runtime_(runtime) {}
  ~AtomList();
  AtomList(const AtomList&) = delete;
  AtomList& operator=(const AtomList&) = delete;
  AtomList(AtomList&& other) noexcept : runtime_(other.runtime_), atoms_(std::move(other.atoms_)) {
    other.atoms_.clear();
  }

  // Adds the atom of a name; false when the engine could not make it (the exception is then
  // pending).
  bool add(JSContext* context, std::string_view name);
  // Adds the atom of a property key value (a string, a number, a symbol); false when converting
  // it threw.
  bool add_key(JSContext* context, JSValueConst key);
  // Adds the object's own enumerable string keys, as `Object.keys` lists them for an object that
  // is no proxy; false when listing threw.
  bool add_own_keys(JSContext* context, JSValueConst object);
  // Takes over the atoms of a key list the engine made, and frees the list.
  void take(JSContext* context, JSPropertyEnum* keys, std::uint32_t count);

  std::size_t size() const { return atoms_.size(); }
  JSAtom operator[](std::size_t index) const { return atoms_[index]; }

 private:
  // Takes `atom` into the list (freeing it if the list cannot grow); false for the null atom.
  bool keep(JSContext* context, JSAtom atom);
  JSRuntime* runtime_;
  std::vector<JSAtom> atoms_;
};

}  // namespace quorvalent::runtime::engine
