#pragma once
// An owned engine atom (an interned property name), released when this ends.
#include <string_view>
#include <utility>

#include "quickjs.h"

namespace quorvalent::runtime::engine {

class Atom {
 public:
  Atom(JSContext* context, std::string_view name)
      : context_(context), atom_(JS_NewAtomLen(context, name.data(), name.size())) {}
  ~Atom() {
    if (atom_ != JS_ATOM_NULL) JS_FreeAtom(context_, atom_);
  }
  Atom(const Atom&) = delete;
  Atom& operator=(const Atom&) = delete;

  // False when the engine could not make it (out of memory, which is then pending).
  bool ok() const { return atom_ != JS_ATOM_NULL; }
  JSAtom get() const { return atom_; }

 private:
  JSContext* context_;
  JSAtom atom_;
};

}  // namespace quorvalent::runtime::engine
