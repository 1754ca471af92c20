/*
 * Builds report text from a thrown value: describe_thrown picks by style between String()
 * (string_form), an error summary of message and stack, and JSON or debug renderings. Each helper
 * that reads a property, converts or calls takes any resulting exception off the context, so none
 * stays pending.
 */
#include "runtime/engine/thrown_description.hpp"

#include <optional>

namespace quorvalent::runtime::engine {
namespace {

// Used when String() of the thrown value itself throws.
constexpr const char* undescribable_text = "an exception that cannot be described";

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

std::optional<std::string> json_text(const Value& value) {
  JSContext* context = value.context();
  Value json = Value::take(context, JS_JSONStringify(context, value.get(), JS_UNDEFINED, JS_UNDEFINED));
  if (json.is_exception()) {
    Value::exception(context);
    return std::nullopt;
  }
  // JSON.stringify gives undefined, not a string, for values such as undefined or a function;
  // those fall to the next rendering.
  if (!json.is_string()) return std::nullopt;
  return json.to_text();
}

std::string debug_rendering(const Value& value) {
  if (auto json = json_text(value)) return *json;
  JSContext* context = value.context();
  Value global = Value::take(context, JS_GetGlobalObject(context));
  if (auto text = text_of(global.property("String").call({value.get()}))) return *text;
  return "(a value that cannot be shown)";
}

std::string describe_error_object(const Value& error) {
  // The prefix is "Error:" whatever the error's class: new TypeError("bad") gives "Error: bad"
  // followed by its stack.
  std::string text = "Error:";
  Value message = error.property("message");
  if (!message.is_exception() && !message.is_undefined()) {
    if (auto message_text = text_of(message); message_text && !message_text->empty()) text += " " + *message_text;
  } else if (message.is_exception()) {
    Value::exception(error.context());
  }
  Value stack = error.property("stack");
  if (stack.is_string()) {
    if (auto stack_text = text_of(stack); stack_text && !stack_text->empty()) text += "\n" + *stack_text;
  } else if (stack.is_exception()) {
    Value::exception(error.context());
  }
  return text;
}

std::string string_form(const Value& value, bool with_stack) {
  std::string text = text_of(value).value_or(undescribable_text);
  // A primitive has no stack to read.
  if (!with_stack || !value.is_object()) return text;
  Value stack = value.property("stack");
  if (stack.is_string()) {
    if (auto trace = text_of(stack); trace && !trace->empty()) text += "\n" + *trace;
  } else if (stack.is_exception()) {
    Value::exception(value.context());
  }
  return text;
}

}  // namespace

std::string describe_thrown(const Value& thrown, ThrownStyle style) {
  switch (style) {
    case ThrownStyle::text: return string_form(thrown, false);
    case ThrownStyle::text_and_stack: return string_form(thrown, true);
    case ThrownStyle::report:
    case ThrownStyle::debug: break;
  }
  if (JS_IsError(thrown.get())) return describe_error_object(thrown);
  if (style == ThrownStyle::report) {
    // A string is written as itself: "boom" stays boom, where debug shows it in JSON quotes.
    if (thrown.is_string()) {
      if (auto text = text_of(thrown)) return *text;
    }
    if (auto json = json_text(thrown)) return *json;
  }
  // Reached by debug for every value that is not an error, and by report only when neither string
  // text nor JSON text was had.
  return debug_rendering(thrown);
}

}  // namespace quorvalent::runtime::engine
