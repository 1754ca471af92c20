#pragma once
// An object's own enumerable string keys, in the order `Object.keys` lists them, borrowed as
// atoms for as long as this lives.
#include <cstdint>

#include "quickjs.h"

namespace quorvalent::runtime::engine {

class OwnKeys {
 public:
  OwnKeys(JSContext* context, JSValueConst object)
      : context_(context),
        ok_(JS_GetOwnPropertyNames(context, &keys_, &count_, object, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) == 0) {}
  ~OwnKeys() {
    if (ok_) JS_FreePropertyEnum(context_, keys_, count_);
  }
  OwnKeys(const OwnKeys&) = delete;
  OwnKeys& operator=(const OwnKeys&) = delete;

  // False when listing threw (a proxy's trap, say); the exception is then pending.
  bool ok() const { return ok_; }
  std::uint32_t size() const { return ok_ ? count_ : 0; }
  JSAtom operator[](std::uint32_t index) const { return keys_[index].atom; }

 private:
  JSContext* context_;
  JSPropertyEnum* keys_ = nullptr;
  std::uint32_t count_ = 0;
  bool ok_;
};

}  // namespace quorvalent::runtime::engine
