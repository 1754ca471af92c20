#pragma once
// An owned reference to an engine value. Every JSValue our code holds lives in one of these, so
// each reference is released exactly once on every path; nothing outside the engine folder
// releases a value, an atom or a C string itself (a test fails when something does).
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "quickjs.h"

namespace quorvalent::runtime::engine {

class Value {
 public:
  Value() = default;
  // Takes over a reference the engine handed us (a call's result, a new object, ...).
  static Value take(JSContext* context, JSValue value) { return Value(context, value); }
  // Adds a reference to a value we only borrow (a native's argument, a callback's value).
  static Value copy(JSContext* context, JSValueConst value) { return Value(context, JS_DupValue(context, value)); }
  // The pending exception of the context, taken off it.
  static Value exception(JSContext* context) { return take(context, JS_GetException(context)); }

  Value(const Value& other) : context_(other.context_), value_(other.dup()) {}
  Value(Value&& other) noexcept
      : context_(std::exchange(other.context_, nullptr)), value_(std::exchange(other.value_, JS_UNDEFINED)) {}
  Value& operator=(Value other) noexcept {
    std::swap(context_, other.context_);
    std::swap(value_, other.value_);
    return *this;
  }
  ~Value() {
    if (context_ != nullptr) JS_FreeValue(context_, value_);
  }

  JSValueConst get() const { return value_; }
  JSContext* context() const { return context_; }
  // Hands our reference to the engine (a native's return value, a property set, ...).
  JSValue release() && {
    context_ = nullptr;
    return std::exchange(value_, JS_UNDEFINED);
  }

  bool is_exception() const { return JS_IsException(value_); }
  bool is_undefined() const { return JS_IsUndefined(value_); }
  bool is_object() const { return JS_IsObject(value_); }
  bool is_string() const { return JS_IsString(value_); }

  Value property(const char* name) const { return take(context_, JS_GetPropertyStr(context_, value_, name)); }
  // False when the property stays: it cannot be deleted, or deleting threw (the exception is
  // then pending).
  bool delete_property(const char* name) const;
  // Calls this value as a function; an exception comes back as an exception value.
  Value call(JSValueConst this_value, std::initializer_list<JSValueConst> arguments) const;
  Value call(std::initializer_list<JSValueConst> arguments) const { return call(JS_UNDEFINED, arguments); }

  // The value's text as UTF-8 when it is a string (or converts to one), a surrogate without its
  // pair written as U+FFFD; none when the conversion throws, which leaves the exception pending.
  std::optional<std::string> to_text() const;

 private:
  Value(JSContext* context, JSValue value) : context_(context), value_(value) {}
  JSValue dup() const { return context_ != nullptr ? JS_DupValue(context_, value_) : value_; }

  JSContext* context_ = nullptr;
  JSValue value_ = JS_UNDEFINED;
};

// A new engine string holding the bytes of a UTF-8 text.
Value make_string(JSContext* context, std::string_view text);

}  // namespace quorvalent::runtime::engine
