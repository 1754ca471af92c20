#pragma once
// The text of property names met again and again (an element's prop names), kept per atom. Each
// atom it knows is held, so its number cannot come to name another text while it is kept.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quickjs.h"

namespace quorvalent::runtime::engine {

class AtomNames {
 public:
  explicit AtomNames(JSRuntime* runtime) : runtime_(runtime) {}
  ~AtomNames() { clear(); }
  AtomNames(const AtomNames&) = delete;
  AtomNames& operator=(const AtomNames&) = delete;

  // The atom's text (UTF-8, an unpaired surrogate as its own three bytes), valid until `clear`;
  // none when the engine could not give it (the exception is then pending).
  std::optional<std::string_view> name(JSContext* context, JSAtom atom);
  // Forgets every name once more than `most` are kept, so a stream of new names stays bounded.
  void trim(std::size_t most) {
    if (names_.size() > most) clear();
  }

 private:
  void clear();

  JSRuntime* runtime_;
  std::unordered_map<JSAtom, std::string> names_;
};

}  // namespace quorvalent::runtime::engine
