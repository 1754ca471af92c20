#include "runtime/engine/value.hpp"

#include <vector>

namespace quorvalent::runtime::engine {

Value Value::call(JSValueConst this_value, std::initializer_list<JSValueConst> arguments) const {
  std::vector<JSValueConst> list(arguments);
  return take(context_, JS_Call(context_, value_, this_value, static_cast<int>(list.size()), list.data()));
}

bool Value::delete_property(const char* name) const {
  JSAtom atom = JS_NewAtom(context_, name);
  if (atom == JS_ATOM_NULL) return false;
  const int deleted = JS_DeleteProperty(context_, value_, atom, 0);
  JS_FreeAtom(context_, atom);
  return deleted > 0;
}

std::optional<std::string> Value::to_text() const {
  std::size_t length = 0;
  const char* text = JS_ToCStringLen(context_, &length, value_);
  if (text == nullptr) return std::nullopt;
  std::string result(text, length);
  JS_FreeCString(context_, text);
  // The engine writes a surrogate without its pair as the three bytes ED A0..BF 80..BF, which
  // are not UTF-8; each becomes U+FFFD (EF BF BD, as long), so what leaves is always UTF-8.
  // Looked for with find, not byte by byte: a message may carry tens of kilobytes of base64.
  for (std::size_t i = result.find('\xED'); i != std::string::npos && i + 2 < result.size();
       i = result.find('\xED', i + 1)) {
    if (static_cast<unsigned char>(result[i + 1]) >= 0xA0) {
      result.replace(i, 3, "\xEF\xBF\xBD");
      i += 2;
    }
  }
  return result;
}

Value make_string(JSContext* context, std::string_view text) {
  return Value::take(context, JS_NewStringLen(context, text.data(), text.size()));
}

}  // namespace quorvalent::runtime::engine
