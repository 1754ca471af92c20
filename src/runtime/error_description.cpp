/*
 * Turns a thrown value into the text of a report. describe_thrown gives every error object the
 * "Error:" form built from its message and stack. In plain style it shows any other string as
 * itself and any other value as its JSON text. Everything else falls to debug_rendering, which
 * tries JSON, then String(), then a fixed placeholder. Each property read or conversion that
 * throws is taken with Value::exception and dropped, so the caller always gets text.
 */
#include "runtime/error_description.hpp"

#include <optional>

#include "runtime/engine/value.hpp"

namespace quorvalent::runtime {
namespace {

using engine::Value;

// Reading a property or converting a value may run script code that throws; such a failure
// only means that part is left out.
std::optional<std::string> text_of(const Value& value) {
  if (value.is_exception()) {
    Value::exception(value.context());
    return std::nullopt;
  }
  auto text = value.to_text();
  if (!text) Value::exception(value.context());
  return text;
}

// JSON.stringify gives undefined, not a string, for undefined, functions and symbols. That case
// returns nullopt without any pending exception.
std::optional<std::string> json_text(JSContext* context, JSValueConst value) {
  Value json = Value::take(context, JS_JSONStringify(context, value, JS_UNDEFINED, JS_UNDEFINED));
  if (json.is_exception()) {
    Value::exception(context);
    return std::nullopt;
  }
  if (!json.is_string()) return std::nullopt;
  return json.to_text();
}

std::string debug_rendering(JSContext* context, JSValueConst value) {
  if (auto json = json_text(context, value)) return *json;
  Value global = Value::take(context, JS_GetGlobalObject(context));
  // String() also handles values that JSON cannot show: a symbol becomes "Symbol(x)".
  if (auto text = text_of(global.property("String").call({value}))) return *text;
  return "(a value that cannot be shown)";
}

std::string describe_error_object(JSContext* context, JSValueConst error) {
  Value object = Value::copy(context, error);
  std::string text = "Error:";
  Value message = object.property("message");
  // An undefined or empty message adds nothing: new Error() gives just "Error:", and new
  // Error("x") gives "Error: x".
  if (!message.is_exception() && !message.is_undefined()) {
    if (auto message_text = text_of(message); message_text && !message_text->empty()) text += " " + *message_text;
  } else if (message.is_exception()) {
    Value::exception(context);
  }
  Value stack = object.property("stack");
  // A stack that is not a string is skipped silently.
  if (stack.is_string()) {
    if (auto stack_text = text_of(stack); stack_text && !stack_text->empty()) text += "\n" + *stack_text;
  } else if (stack.is_exception()) {
    Value::exception(context);
  }
  return text;
}

}  // namespace

std::string describe_thrown(JSContext* context, JSValueConst value, ThrownStyle style) {
  if (JS_IsError(value)) return describe_error_object(context, value);
  // A thrown "hi" shows as hi in plain style and as "hi" with quotes in debug style.
  if (style == ThrownStyle::plain) {
    if (JS_IsString(value)) {
      if (auto text = Value::copy(context, value).to_text()) return *text;
    }
    if (auto json = json_text(context, value)) return *json;
  }
  return debug_rendering(context, value);
}

}  // namespace quorvalent::runtime
