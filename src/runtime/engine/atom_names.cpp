/*
 * Caches each atom's text in a map whose keys hold a duplicated atom, and `clear` releases those
 * atoms through the runtime.
 */
#include "runtime/engine/atom_names.hpp"

namespace quorvalent::runtime::engine {

std::optional<std::string_view> AtomNames::name(JSContext* context, JSAtom atom) {
  if (const auto found = names_.find(atom); found != names_.end()) return std::string_view(found->second);
  std::size_t length = 0;
  const char* text = JS_AtomToCStringLen(context, &length, atom);
  if (text == nullptr) return std::nullopt;
  std::string name(text, length);
  JS_FreeCString(context, text);
  // The duplicate keeps the key's atom alive until `clear` frees it, and the returned view points
  // into the map's string.
  const auto [at, added] = names_.emplace(JS_DupAtom(context, atom), std::move(name));
  return std::string_view(at->second);
}

void AtomNames::clear() {
  for (const auto& [atom, name] : names_) JS_FreeAtomRT(runtime_, atom);
  names_.clear();
}

}  // namespace quorvalent::runtime::engine
