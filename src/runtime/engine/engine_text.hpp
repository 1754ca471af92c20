#pragma once
// The engine's own UTF-8 copy of a string value, borrowed for as long as this lives, so that
// a large string can be read in place without a copy of ours.
#include <cstddef>
#include <string_view>

#include "quickjs.h"

namespace quorvalent::runtime::engine {

class EngineText {
 public:
  EngineText(JSContext* context, JSValueConst value)
      : context_(context), text_(JS_ToCStringLen(context, &length_, value)) {}
  ~EngineText() {
    if (text_ != nullptr) JS_FreeCString(context_, text_);
  }
  EngineText(const EngineText&) = delete;
  EngineText& operator=(const EngineText&) = delete;

  // False when the conversion threw (the exception is then pending).
  bool ok() const { return text_ != nullptr; }
  std::string_view view() const { return {text_, length_}; }

 private:
  JSContext* context_;
  std::size_t length_ = 0;
  const char* text_;
};

}  // namespace quorvalent::runtime::engine
