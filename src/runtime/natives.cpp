/*
 * Implements the native functions the prelude reads from the global object. Each is a QuickJS C
 * function that finds the runtime's shared state through the context's opaque pointer.
 * bind_natives must run before any of them is called: it sets that pointer, assigns each entry of
 * the natives table to the global object in table order, and then binds the view natives. Every
 * native checks its arguments' types and throws a TypeError that names itself, the type it wanted
 * and the type it got. The natives that convert large texts or buffers poll the engine's
 * interrupts after converting, so a long turn can still be stopped.
 */
#include "runtime/natives.hpp"

#include <span>
#include <string>
#include <vector>

#include "common/standard_error.hpp"
#include "json/scanner.hpp"
#include "runtime/engine/engine_text.hpp"
#include "runtime/engine/value.hpp"
#include "runtime/loader/feature_module.hpp"
#include "runtime/natives/argument_numbers.hpp"
#include "runtime/natives/base64.hpp"
#include "runtime/natives/utf8.hpp"
#include "runtime/view_diff_native.hpp"
#include "runtime/view_elements_native.hpp"
#include "runtime/view_id_checks.hpp"

namespace quorvalent::runtime {
namespace {

using engine::Value;

// Valid only once bind_natives has set the context's opaque pointer to the shared state.
RuntimeShared& shared_of(JSContext* context) { return *static_cast<RuntimeShared*>(JS_GetContextOpaque(context)); }

// Each name carries its article so the type error reads as a sentence. Typed array kinds without a
// case fall back to "a typed array".
const char* typed_array_name(int type) {
  switch (type) {
    case JS_TYPED_ARRAY_UINT8C: return "a Uint8ClampedArray";
    case JS_TYPED_ARRAY_INT8: return "an Int8Array";
    case JS_TYPED_ARRAY_UINT8: return "a Uint8Array";
    case JS_TYPED_ARRAY_INT16: return "an Int16Array";
    case JS_TYPED_ARRAY_UINT16: return "a Uint16Array";
    case JS_TYPED_ARRAY_INT32: return "an Int32Array";
    case JS_TYPED_ARRAY_UINT32: return "a Uint32Array";
    case JS_TYPED_ARRAY_BIG_INT64: return "a BigInt64Array";
    case JS_TYPED_ARRAY_BIG_UINT64: return "a BigUint64Array";
    case JS_TYPED_ARRAY_FLOAT16: return "a Float16Array";
    case JS_TYPED_ARRAY_FLOAT32: return "a Float32Array";
    case JS_TYPED_ARRAY_FLOAT64: return "a Float64Array";
    default: return "a typed array";
  }
}

// The JavaScript type of a value, as a type error names it.
const char* type_name(JSContext* context, JSValueConst value) {
  if (JS_IsUndefined(value)) return "undefined";
  if (JS_IsNull(value)) return "null";
  if (JS_IsBool(value)) return "a boolean";
  if (JS_IsNumber(value)) return "a number";
  if (JS_IsBigInt(value)) return "a bigint";
  if (JS_IsString(value)) return "a string";
  if (JS_IsSymbol(value)) return "a symbol";
  // Order matters: functions, typed arrays, buffers and arrays are all objects, so each is tested
  // before the final "an object".
  if (JS_IsFunction(context, value)) return "a function";
  if (const int typed = JS_GetTypedArrayType(value); typed >= 0) return typed_array_name(typed);
  if (JS_IsArrayBuffer(value)) return "an ArrayBuffer";
  if (JS_IsArray(value)) return "an array";
  return "an object";
}

// For example, __send given 5 throws "__send takes a string, not a number".
JSValue wrong_type(JSContext* context, const char* native, const char* wanted, JSValueConst given) {
  return JS_ThrowTypeError(context, "%s takes %s, not %s", native, wanted, type_name(context, given));
}

// A missing argument reads as undefined, so a call with too few arguments fails its type check as
// "not undefined".
JSValueConst argument(int count, JSValueConst* arguments, int index) {
  return index < count ? arguments[index] : JS_UNDEFINED;
}

// Only a plain Uint8Array passes; a Uint8ClampedArray or any other typed array is refused.
bool is_uint8_array(JSValueConst value) { return JS_GetTypedArrayType(value) == JS_TYPED_ARRAY_UINT8; }

// The bytes a Uint8Array views (from its offset, for its length). A detached or out-of-bounds
// array throws a TypeError and gives none.
std::optional<std::span<const std::uint8_t>> bytes_of(JSContext* context, JSValueConst array) {
  std::size_t size = 0;
  const std::uint8_t* data = JS_GetUint8Array(context, &size, array);
  if (data == nullptr) {
    // The engine may already have thrown its own error; that one is kept rather than replaced.
    if (!JS_HasException(context)) JS_ThrowTypeError(context, "the Uint8Array has no bytes to read");
    return std::nullopt;
  }
  return std::span<const std::uint8_t>(data, size);
}

using engine::EngineText;

// The bytes are copied into the new array, so `bytes` may view a local buffer that dies after the
// call.
JSValue new_uint8_array(JSContext* context, std::span<const std::uint8_t> bytes) {
  return JS_NewUint8ArrayCopy(context, bytes.data(), bytes.size());
}

// The conversions of large texts and buffers run for milliseconds each; between two of them a
// native asks the engine whether the turn must stop, as the engine's own long loops do.
bool interrupted(JSContext* context) { return JS_PollInterrupts(context) != 0; }

// Callers have already checked JS_IsNumber, so the conversion reads the number as it is.
double number_of(JSContext* context, JSValueConst value) {
  double number = 0;
  JS_ToFloat64(context, &number, value);
  return number;
}

// ---- The natives ---------------------------------------------------------------------------

JSValue too_large_to_send(JSContext* context, std::size_t largest) {
  // The message names the limit, as in "the most is 1048576 bytes" for a limit of 1048576.
  return JS_ThrowRangeError(context, "a message is too large to send: the most is %zu bytes", largest);
}

JSValue native_send(JSContext* context, JSValueConst, int count, JSValueConst* arguments) {
  JSValueConst json = argument(count, arguments, 0);
  if (!JS_IsString(json)) return wrong_type(context, "__send", "a string", json);
  RuntimeShared& shared = shared_of(context);
  // Once the runtime's memory limit has been exceeded, messages are dropped without a throw.
  if (shared.memory != nullptr && shared.memory->exceeded()) return JS_UNDEFINED;
  // Refused here, in the plugin's turn, where the plugin can hear it: a frame over the limit
  // could not be written at all. Every UTF-16 unit is at least one byte of UTF-8, so a string
  // longer than the limit in units is refused before it is converted.
  const Value message = Value::copy(context, json);
  double units = 0;
  // A failure to read the length leaves its exception pending and returns it.
  if (JS_ToFloat64(context, &units, message.property("length").get()) != 0) return JS_EXCEPTION;
  if (units > static_cast<double>(shared.largest_message)) return too_large_to_send(context, shared.largest_message);
  auto text = message.to_text();
  if (!text) return JS_EXCEPTION;
  // A string within the limit in units can still exceed it in bytes. For example, 600 units that
  // are each a three-byte character become 1800 bytes.
  if (text->size() > shared.largest_message) return too_large_to_send(context, shared.largest_message);
  // A text that is not one JSON value is dropped with a printed line rather than thrown, so the
  // plugin's turn goes on.
  if (!json::is_one_value(*text)) {
    print_plain_line("a plugin runtime made a message that is not JSON; it was dropped");
    return JS_UNDEFINED;
  }
  // The runtime sends these itself, after checking the view ids in them.
  if (auto method = runtime_only_method(shared.reader(), *text)) {
    print_plain_line("a plugin runtime sent \"" + std::string(*method) + "\" itself; it was dropped");
    return JS_UNDEFINED;
  }
  // Moved, so a large message is not copied again.
  shared.send(std::move(*text));
  return JS_UNDEFINED;
}

JSValue native_mark_dirty(JSContext* context, JSValueConst, int count, JSValueConst* arguments) {
  JSValueConst id = argument(count, arguments, 0);
  if (!JS_IsNumber(id)) return wrong_type(context, "__mark_dirty", "a number", id);
  // id_from_number truncates the id: 3.7 marks view 3, and -1 or NaN marks view 0.
  shared_of(context).dirty_views.insert(id_from_number(number_of(context, id)));
  return JS_UNDEFINED;
}

JSValue native_view_id(JSContext* context, JSValueConst, int, JSValueConst*) {
  // The next id from the shared view id source, handed back as a JavaScript number.
  return JS_NewFloat64(context, static_cast<double>(shared_of(context).view_ids.take()));
}

JSValue native_changed(JSContext* context, JSValueConst, int count, JSValueConst* arguments) {
  JSValueConst kind = argument(count, arguments, 0);
  if (!JS_IsString(kind)) return wrong_type(context, "__changed", "a string", kind);
  auto text = Value::copy(context, kind).to_text();
  if (!text) return JS_EXCEPTION;
  // A kind that registry_kind_named does not know is ignored without an error.
  if (auto named = registry_kind_named(*text)) shared_of(context).changed.mark(*named);
  return JS_UNDEFINED;
}

JSValue native_timer_set(JSContext* context, JSValueConst, int count, JSValueConst* arguments) {
  JSValueConst id = argument(count, arguments, 0);
  JSValueConst ms = argument(count, arguments, 1);
  if (!JS_IsNumber(id)) return wrong_type(context, "__timer_set", "a number as its id", id);
  if (!JS_IsNumber(ms)) return wrong_type(context, "__timer_set", "a number of milliseconds", ms);
  RuntimeShared& shared = shared_of(context);
  // The delay is clamped before conversion: NaN gives 0, 5e12 gives 1e12 and 2.5 stays 2.5 ms. The
  // deadline is then the shared clock's now plus that delay.
  const auto delay = std::chrono::duration_cast<engine::Duration>(
      std::chrono::duration<double, std::milli>(timer_delay_ms(number_of(context, ms))));
  shared.timers.arm(id_from_number(number_of(context, id)), shared.clock.now() + delay);
  return JS_UNDEFINED;
}

JSValue native_timer_clear(JSContext* context, JSValueConst, int count, JSValueConst* arguments) {
  JSValueConst id = argument(count, arguments, 0);
  if (!JS_IsNumber(id)) return wrong_type(context, "__timer_clear", "a number", id);
  shared_of(context).timers.clear(id_from_number(number_of(context, id)));
  return JS_UNDEFINED;
}

JSValue native_now(JSContext* context, JSValueConst, int, JSValueConst*) {
  const RuntimeShared& shared = shared_of(context);
  // Fractional milliseconds since the runtime's start on the shared clock.
  const auto since = std::chrono::duration<double, std::milli>(shared.clock.now() - shared.start);
  return JS_NewFloat64(context, since.count());
}

JSValue native_utf8_encode(JSContext* context, JSValueConst, int count, JSValueConst* arguments) {
  JSValueConst text = argument(count, arguments, 0);
  if (!JS_IsString(text)) return wrong_type(context, "__utf8_encode", "a string", text);
  auto bytes = Value::copy(context, text).to_text();
  // If the poll asks the turn to stop, the converted bytes are dropped and the call ends with an
  // exception.
  if (!bytes || interrupted(context)) return JS_EXCEPTION;
  return new_uint8_array(context, std::span(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

JSValue native_utf8_decode(JSContext* context, JSValueConst, int count, JSValueConst* arguments) {
  JSValueConst array = argument(count, arguments, 0);
  JSValueConst fatal = argument(count, arguments, 1);
  if (!is_uint8_array(array)) return wrong_type(context, "__utf8_decode", "a Uint8Array", array);
  if (!JS_IsBool(fatal)) return wrong_type(context, "__utf8_decode", "a boolean as its fatal flag", fatal);
  auto bytes = bytes_of(context, array);
  if (!bytes) return JS_EXCEPTION;
  // With the fatal flag set, malformed bytes become a TypeError carrying utf8_decode's message.
  // Without it, they are replaced.
  auto text = utf8_decode(*bytes, JS_ToBool(context, fatal) ? Utf8Errors::fatal : Utf8Errors::replace);
  if (!text) return JS_ThrowTypeError(context, "%s", text.error().c_str());
  if (interrupted(context)) return JS_EXCEPTION;
  return JS_NewStringLen(context, text->data(), text->size());
}

JSValue native_b64_encode(JSContext* context, JSValueConst, int count, JSValueConst* arguments) {
  JSValueConst array = argument(count, arguments, 0);
  if (!is_uint8_array(array)) return wrong_type(context, "__b64_encode", "a Uint8Array", array);
  auto bytes = bytes_of(context, array);
  if (!bytes) return JS_EXCEPTION;
  const std::string text = base64_encode(*bytes);
  if (interrupted(context)) return JS_EXCEPTION;
  return JS_NewStringLen(context, text.data(), text.size());
}

JSValue native_b64_decode(JSContext* context, JSValueConst, int count, JSValueConst* arguments) {
  JSValueConst text = argument(count, arguments, 0);
  if (!JS_IsString(text)) return wrong_type(context, "__b64_decode", "a string", text);
  {
    // Base64 is ASCII, so the engine's own copy of the text serves as it is; only a failure
    // needs the text with unpaired surrogates mended, for the byte its message names.
    EngineText engine_text(context, text);
    if (!engine_text.ok()) return JS_EXCEPTION;
    // Well-formed text (a stream's every chunk) is decoded straight into the array's own bytes.
    if (const auto size = base64_decoded_size(engine_text.view())) {
      JSValue length = JS_NewInt64(context, static_cast<std::int64_t>(*size));
      Value array = Value::take(context, JS_NewTypedArray(context, 1, &length, JS_TYPED_ARRAY_UINT8));
      if (array.is_exception()) return JS_EXCEPTION;
      std::size_t room = 0;
      std::uint8_t* into = JS_GetUint8Array(context, &room, array.get());
      if (into == nullptr) return JS_EXCEPTION;
      // If a character outside the alphabet makes decoding fail, the array is discarded at the end
      // of this scope. The slow path below then rereads the text to build the message.
      if (base64_decode_into(engine_text.view(), std::span(into, room))) return std::move(array).release();
    }
  }
  // The slow path converts to UTF-8 so base64_decode can name the first faulty byte and its
  // offset.
  auto encoded = Value::copy(context, text).to_text();
  if (!encoded || interrupted(context)) return JS_EXCEPTION;
  auto bytes = base64_decode(*encoded);
  if (!bytes) return JS_ThrowTypeError(context, "not base64: %s", bytes.error().c_str());
  if (interrupted(context)) return JS_EXCEPTION;
  return new_uint8_array(context, *bytes);
}

JSValue native_random_bytes(JSContext* context, JSValueConst, int count, JSValueConst* arguments) {
  JSValueConst n = argument(count, arguments, 0);
  if (!JS_IsNumber(n)) return wrong_type(context, "__random_bytes", "a number", n);
  RuntimeShared& shared = shared_of(context);
  if (!shared.random) return JS_ThrowInternalError(context, "crypto has no random source");
  // The count is clamped and truncated: 3.9 gives 3 bytes, 1e9 gives 65536, and -1 gives an empty
  // array.
  std::vector<std::uint8_t> bytes(random_byte_count(number_of(context, n)));
  shared.random->fill(bytes);
  return new_uint8_array(context, bytes);
}

// The namespace of the prelude's feature module "quorvalent/prelude/features/<name>.js", loaded
// at the first ask. Only the prelude's private modules may import it, so the module asking is one
// of them: "quorvalent/prelude/load/<name>".
JSValue native_feature(JSContext* context, JSValueConst, int count, JSValueConst* arguments) {
  JSValueConst name = argument(count, arguments, 0);
  if (!JS_IsString(name)) return wrong_type(context, "__feature", "a string", name);
  auto text = Value::copy(context, name).to_text();
  if (!text) return JS_EXCEPTION;
  // Only names that is_feature_name accepts are put into a module name.
  if (!is_feature_name(*text))
    return JS_ThrowTypeError(context, "__feature takes a feature's name, not %s", text->c_str());
  // "../features/" is resolved against the asking module's name, so for a feature x it lands in
  // "quorvalent/prelude/features/x.js".
  return load_module_namespace(context, "quorvalent/prelude/load/" + *text, "../features/" + *text + ".js").release();
}

// `length` becomes the function's length property, the number of arguments it declares.
struct NativeEntry {
  const char* name;
  JSCFunction* function;
  int length;
};

// The entries are bound in this order, and a failure stops at the first entry it hits.
constexpr NativeEntry natives[] = {
    {"__send", native_send, 1},
    {"__mark_dirty", native_mark_dirty, 1},
    {"__changed", native_changed, 1},
    {"__view_id", native_view_id, 0},
    {"__timer_set", native_timer_set, 2},
    {"__timer_clear", native_timer_clear, 1},
    {"__now", native_now, 0},
    {"__utf8_encode", native_utf8_encode, 1},
    {"__utf8_decode", native_utf8_decode, 2},
    {"__b64_encode", native_b64_encode, 1},
    {"__b64_decode", native_b64_decode, 1},
    {"__random_bytes", native_random_bytes, 1},
    {"__feature", native_feature, 1},
};

}  // namespace

Result<void> bind_natives(JSContext* context, RuntimeShared& shared) {
  // Set first, so every native bound below can reach the shared state when it is called.
  JS_SetContextOpaque(context, &shared);
  Value global = Value::take(context, JS_GetGlobalObject(context));
  for (const NativeEntry& native : natives) {
    JSValue function = JS_NewCFunction(context, native.function, native.name, native.length);
    // An ordinary assignment makes a writable, enumerable, configurable (so deletable) property.
    if (JS_IsException(function) || JS_SetPropertyStr(context, global.get(), native.name, function) < 0) {
      // The failure carries the pending exception's message. Without one it falls back to "the
      // engine could not bind" followed by the native's name.
      Value error = Value::exception(context);
      return fail(
          error.property("message").to_text().value_or("the engine could not bind " + std::string(native.name)));
    }
  }
  // The view natives bind only after every entry of the table has bound, and the first of their
  // failures is returned.
  if (auto bound = bind_view_natives(context); !bound.ok()) return bound;
  return bind_view_element_natives(context);
}

}  // namespace quorvalent::runtime
