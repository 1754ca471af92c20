/*
 * Collects atoms in one vector and frees them through the runtime when the list ends, so no
 * context need outlive it. Each single add passes a new atom through `keep`, and a key table goes
 * through `take`.
 */
#include "runtime/engine/atom_list.hpp"

namespace quorvalent::runtime::engine {

AtomList::~AtomList() {
  for (const JSAtom atom : atoms_) JS_FreeAtomRT(runtime_, atom);
}

bool AtomList::add(JSContext* context, std::string_view name) {
  return keep(context, JS_NewAtomLen(context, name.data(), name.size()));
}

bool AtomList::add_key(JSContext* context, JSValueConst key) { return keep(context, JS_ValueToAtom(context, key)); }

bool AtomList::keep(JSContext* context, JSAtom atom) {
  if (atom == JS_ATOM_NULL) return false;
  // If push_back throws, the atom is freed before rethrowing, because the list never took it.
  try {
    atoms_.push_back(atom);
  } catch (...) {
    JS_FreeAtom(context, atom);
    throw;
  }
  return true;
}

bool AtomList::add_own_keys(JSContext* context, JSValueConst object) {
  JSPropertyEnum* keys = nullptr;
  std::uint32_t count = 0;
  if (JS_GetOwnPropertyNames(context, &keys, &count, object, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0) return false;
  take(context, keys, count);
  return true;
}

void AtomList::take(JSContext* context, JSPropertyEnum* keys, std::uint32_t count) {
  try {
    // Reserving first means the pushes below cannot throw, so either all the atoms pass to the
    // list or none do.
    atoms_.reserve(atoms_.size() + count);
  } catch (...) {
    JS_FreePropertyEnum(context, keys, count);
    throw;
  }
  // The atoms pass to us; only the table is freed.
  for (std::uint32_t i = 0; i < count; ++i) atoms_.push_back(keys[i].atom);
  js_free(context, keys);
}

}  // namespace quorvalent::runtime::engine
