/*
 * Gives JavaScript two natives: __view_tree makes an engine object owning a retained view tree,
 * and __view_diff compares a rendered element with that tree and returns the patch as JSON text.
 * EngineSource is the diff's window onto engine values: it turns raw render values into elements,
 * reads their keys, props and children, and records function props as handlers in a map keyed by
 * "id:path". The diff writes its operations into a string, which native_view_diff wraps with the
 * view number, the reset flag and the seen number. Every failed engine call unwinds as
 * DiffAborted, which the native turns into JS_EXCEPTION.
 */
#include "runtime/view_diff_native.hpp"

#include <algorithm>
#include <memory>
#include <memory_resource>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "runtime/engine/atom.hpp"
#include "runtime/engine/atom_names.hpp"
#include "runtime/engine/engine_memory.hpp"
#include "runtime/engine/engine_text.hpp"
#include "runtime/engine/own_keys.hpp"
#include "runtime/engine/value.hpp"
#include "runtime/views/diff.hpp"

namespace quorvalent::runtime {
namespace {

using engine::EngineText;
using engine::Value;
using views::ChildShape;
using views::DiffAborted;
using views::Member;
using views::ValueKind;

// A view's retained tree and what reading its elements keeps, owned by one engine object.
struct TreeHolder {
  // The tree allocates through `memory`, so memory is built before the tree and destroyed after
  // it.
  explicit TreeHolder(JSRuntime* runtime) : memory(runtime), tree(&memory), names(runtime) {}
  engine::EngineMemory memory;
  views::RetainedTree tree;
  engine::AtomNames names;
};

void finalize_tree(JSRuntime*, JSValueConst value) {
  // Runs when the engine frees a tree object: the unique_ptr takes back the holder set as its
  // opaque and deletes it, and the tree goes with it.
  std::unique_ptr<TreeHolder> holder(static_cast<TreeHolder*>(JS_GetOpaque(value, JS_GetClassID(value))));
}

// One value of the render, as the diff passes it around.
struct Item {
  // raw is an unread render value; object is an element with a string type; text is a string or
  // number child; missing is any other value, shown with the placeholder text.
  enum class Form : std::uint8_t { raw, object, text, missing };
  Value value;
  Form form = Form::raw;
  std::string type;
  std::string text;
  // key_read makes key() consult the engine only once per item, and key caches the answer, which
  // is none when neither a key nor a string id is set.
  bool key_read = false;
  std::optional<std::string> key;
};

// Both undefined and null count as unset: such props are skipped and such children are dropped.
bool is_set(JSValueConst value) { return !JS_IsUndefined(value) && !JS_IsNull(value); }
bool is_plain_object(JSContext* context, JSValueConst value) {
  // Functions are objects to the engine, so they are excluded here; arrays still pass.
  return JS_IsObject(value) && !JS_IsFunction(context, value);
}

class EngineSource {
 public:
  using Item = runtime::Item;

  EngineSource(JSContext* context, engine::AtomNames& names, std::string missing, JSValueConst handlers,
               JSValueConst layout_div, JSValueConst limit_error, JSValueConst map_set)
      : context_(context),
        names_(names),
        missing_(std::move(missing)),
        handlers_(handlers),
        layout_div_(layout_div),
        limit_error_(limit_error),
        map_set_(map_set),
        type_(context, "type"),
        key_(context, "key"),
        id_(context, "id"),
        commands_(context, "commands"),
        children_(context, "children"),
        items_(context, "items") {
    // If any atom could not be made, construction aborts the diff before anything is read.
    if (!type_.ok() || !key_.ok() || !id_.ok() || !commands_.ok() || !children_.ok() || !items_.ok())
      throw DiffAborted{};
  }

  // A plain object with a string type is an element. Strings and numbers become text, and every
  // other value, including an array or an object without a string type, becomes the missing
  // placeholder.
  Item as_element(Item&& raw) {
    JSValueConst value = raw.value.get();
    if (is_plain_object(context_, value)) {
      Value type = get(value, type_.get());
      if (JS_IsString(type.get())) {
        std::string text = string_of(type.get());
        // For example {type: "row", children: [a, b]} goes to the layout helper as ("row", that
        // object, [a, b]); the object it returns is taken as a div without its type being read
        // again.
        if (text == "column" || text == "row") {
          Value children = get(value, children_.get());
          JSValueConst arguments[] = {type.get(), value, children.get()};
          Value made = checked(JS_Call(context_, layout_div_, JS_UNDEFINED, 3, arguments));
          Item element{std::move(made), Item::Form::object};
          element.type = "div";
          return element;
        }
        raw.form = Item::Form::object;
        raw.type = std::move(text);
        return std::move(raw);
      }
    }
    Item element;
    if (JS_IsString(value) || JS_IsNumber(value)) {
      element.form = Item::Form::text;
      element.text = text_of(value);
    } else {
      element.form = Item::Form::missing;
      element.text = missing_;
    }
    return element;
  }

  // Text items report "text" and missing ones "empty"; elements report the type that as_element
  // stored.
  std::string_view type(Item& element) {
    switch (element.form) {
      case Item::Form::text: return "text";
      case Item::Form::missing: return "empty";
      default: return element.type;
    }
  }

  // An explicit key wins: a string is used as it is, and any other set value goes through the
  // engine's ToString, so key 5 becomes "5". Without a key, a string id gives "#" plus the id, so
  // id "save" gives "#save"; otherwise there is no key. Text and missing items never have one.
  const std::optional<std::string>& key(Item& element) {
    if (element.key_read) return element.key;
    element.key_read = true;
    if (element.form == Item::Form::text || element.form == Item::Form::missing) return element.key;
    JSValueConst value = element.value.get();
    Value key = get(value, key_.get());
    if (is_set(key.get())) {
      if (JS_IsString(key.get())) {
        element.key = string_of(key.get());
      } else {
        Value text = checked(JS_ToString(context_, key.get()));
        element.key = string_of(text.get());
      }
      return element.key;
    }
    Value id = get(value, id_.get());
    if (JS_IsString(id.get())) element.key = "#" + string_of(id.get());
    return element.key;
  }

  template <class Visit>
  void members(Item& element, std::string_view children, Visit&& visit) {
    if (element.form == Item::Form::text || element.form == Item::Form::missing) {
      Value none;
      Member member;
      member.name = "text";
      member.kind = ValueKind::string;
      member.text = element.text;
      visit(member, none);
      return;
    }
    JSValueConst object = element.value.get();
    engine::OwnKeys keys(context_, object);
    if (!keys.ok()) throw DiffAborted{};
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
      const auto name = names_.name(context_, keys[i]);
      if (!name) throw DiffAborted{};
      // type and key are read on their own, and the children prop is diffed as children, so none
      // of them is compared as a prop.
      if (*name == "type" || *name == "key" || *name == children) continue;
      Value value = get(object, keys[i]);
      JSValueConst raw = value.get();
      // Undefined and null props are never passed to visit, the same as props that are absent.
      if (!is_set(raw)) continue;
      Member member;
      member.name = *name;
      // Strings and ropes are both read as text, and ints and floats both become the number kind.
      const int tag = JS_VALUE_GET_NORM_TAG(raw);
      if (tag == JS_TAG_STRING || tag == JS_TAG_STRING_ROPE) {
        EngineText text(context_, raw);
        if (!text.ok()) throw DiffAborted{};
        member.kind = ValueKind::string;
        member.text = text.view();
        visit(member, value);
        continue;
      }
      if (tag == JS_TAG_INT) {
        member.kind = ValueKind::number;
        member.number = JS_VALUE_GET_INT(raw);
      } else if (tag == JS_TAG_FLOAT64) {
        member.kind = ValueKind::number;
        member.number = JS_VALUE_GET_FLOAT64(raw);
      } else if (tag == JS_TAG_BOOL) {
        member.kind = ValueKind::boolean;
        member.boolean = JS_VALUE_GET_BOOL(raw);
      } else if (tag == JS_TAG_OBJECT) {
        // Functions are told apart from other objects by kind only; the function itself reaches
        // the visitor as the value argument.
        member.kind = JS_IsFunction(context_, raw) ? ValueKind::function : ValueKind::object;
      } else {
        member.kind = ValueKind::other;
      }
      visit(member, value);
    }
  }

  bool member_set(Item& element, std::string_view name) {
    // True only for an own property whose value is neither undefined nor null; inherited
    // properties do not count. Text and missing items have only "text".
    if (element.form == Item::Form::text || element.form == Item::Form::missing) return name == "text";
    engine::Atom atom(context_, name);
    if (!atom.ok()) throw DiffAborted{};
    // With a null descriptor the call only tests presence: a negative result is an engine error
    // and zero means absent.
    const int own = JS_GetOwnProperty(context_, nullptr, element.value.get(), atom.get());
    if (own < 0) throw DiffAborted{};
    if (own == 0) return false;
    Value value = get(element.value.get(), atom.get());
    return is_set(value.get());
  }

  std::vector<Item> children(Item& element, std::string_view prop) {
    std::vector<Item> list;
    if (element.form != Item::Form::object && element.form != Item::Form::raw) return list;
    // The prop named "items" reads items, and any other name reads children; the value is then
    // flattened.
    Value value = get(element.value.get(), prop == "items" ? items_.get() : children_.get());
    push_flat(std::move(value), list, 0);
    return list;
  }

  ChildShape shape(Item& child) {
    JSValueConst value = child.value.get();
    // Strings and numbers are text, non-array objects other than functions are elements, and
    // anything else is other.
    if (child.form == Item::Form::text) return ChildShape::text;
    if (JS_IsString(value) || JS_IsNumber(value)) return ChildShape::text;
    if (is_plain_object(context_, value) && !JS_IsArray(value)) return ChildShape::element;
    return ChildShape::other;
  }

  std::optional<std::string_view> raw_type(Item& child) {
    // The type is read straight from the value and kept in the item, so the returned view lasts as
    // long as the item does.
    Value type = get(child.value.get(), type_.get());
    if (!JS_IsString(type.get())) return std::nullopt;
    child.type = string_of(type.get());
    return std::string_view(child.type);
  }

  std::string_view text(Item& child) {
    // A raw child is converted once and switched to the text form; later calls return the cached
    // text.
    if (child.form == Item::Form::raw) {
      child.text = text_of(child.value.get());
      child.form = Item::Form::text;
    }
    return child.text;
  }

  std::size_t canvas_commands(Item& element) {
    // Text and missing items, and elements whose commands is not an array, count as 0.
    if (element.form != Item::Form::object && element.form != Item::Form::raw) return 0;
    Value commands = get(element.value.get(), commands_.get());
    if (!JS_IsArray(commands.get())) return 0;
    return length_of(commands.get());
  }

  void record_handler(std::uint64_t id, std::string_view path, Value& function) {
    // The function is stored in the handlers map by calling the map's set helper with the map as
    // `this`. For id 12 and path "onClick.0" the key is "12:onClick.0".
    std::string key = std::to_string(id);
    key += ':';
    key += path;
    Value text = checked(engine::make_string(context_, key));
    JSValueConst arguments[] = {text.get(), function.get()};
    checked(JS_Call(context_, map_set_, handlers_, 2, arguments));
  }

  std::optional<std::string_view> sign(std::uint64_t id, std::string_view name, Value& value) {
    // Handler paths start with the prop's name. The returned view points into json_ and stays
    // valid only until the next JSON text is made.
    std::string path(name);
    Value wired = wire(id, value, path, 0).first;
    return json_of(wired.get());
  }

  std::optional<std::string_view> other_json(Value& value) { return json_of(value.get()); }

  [[noreturn]] void fail_limit(const std::string& message) {
    // Throws an instance of the helper's limit error class, built with `message`, into the engine
    // and then unwinds the diff, so the native returns that error.
    Value text = checked(engine::make_string(context_, message));
    JSValueConst arguments[] = {text.get()};
    Value error = checked(JS_CallConstructor(context_, limit_error_, 1, arguments));
    JS_Throw(context_, std::move(error).release());
    throw DiffAborted{};
  }
  [[noreturn]] void fail_depth() {
    // Excess nesting is reported as a RangeError with a stack-overflow message.
    JS_ThrowRangeError(context_, "Maximum call stack size exceeded");
    throw DiffAborted{};
  }
  void poll() {
    // A nonzero result from the engine's interrupt poll abandons the diff.
    if (JS_PollInterrupts(context_) != 0) throw DiffAborted{};
  }

 private:
  Value checked(JSValue value) {
    // Each engine call passes through checked: an exception value unwinds the whole diff as
    // DiffAborted.
    if (JS_IsException(value)) throw DiffAborted{};
    return Value::take(context_, value);
  }
  Value checked(Value value) {
    if (value.is_exception()) throw DiffAborted{};
    return value;
  }
  Value get(JSValueConst object, JSAtom atom) { return checked(JS_GetProperty(context_, object, atom)); }
  std::string string_of(JSValueConst value) {
    EngineText text(context_, value);
    if (!text.ok()) throw DiffAborted{};
    return std::string(text.view());
  }
  // A string, or a number as `String` writes it.
  std::string text_of(JSValueConst value) {
    if (JS_IsString(value)) return string_of(value);
    Value text = checked(JS_ToString(context_, value));
    return string_of(text.get());
  }
  std::size_t length_of(JSValueConst array) {
    std::int64_t length = 0;
    if (JS_GetLength(context_, array, &length) < 0) throw DiffAborted{};
    // A negative length is read as 0.
    return length < 0 ? 0 : static_cast<std::size_t>(length);
  }

  // Children as one flat list: nulls and booleans dropped, arrays spread to any depth.
  void push_flat(Value value, std::vector<Item>& list, int depth) {
    JSValueConst raw = value.get();
    // Nulls, undefined values and booleans are dropped, so [a, false, [b, [c]], null] flattens to
    // [a, b, c].
    if (!is_set(raw) || JS_IsBool(raw)) return;
    if (!JS_IsArray(raw)) {
      list.push_back(Item{std::move(value)});
      return;
    }
    // Nesting deeper than views::max_depth aborts with the depth error.
    if (depth > views::max_depth) fail_depth();
    const std::size_t length = length_of(raw);
    // A sparse array may claim any length: the reserve is only a first guess.
    if (depth == 0) list.reserve(list.size() + std::min<std::size_t>(length, 4096));
    for (std::size_t i = 0; i < length; ++i) {
      // Elements are read with an ordinary property get, so holes in a sparse array come back
      // undefined and are dropped.
      push_flat(checked(JS_GetPropertyInt64(context_, raw, static_cast<std::int64_t>(i))), list, depth + 1);
    }
  }

  // A prop value as the kernel gets it: handlers recorded and replaced by true. An object or
  // array is copied only when a handler is inside it; the flag says whether it was.
  std::pair<Value, bool> wire(std::uint64_t id, Value& value, std::string& path, int depth) {
    // Paths grow by a dot and the index or key at each level; under the prop "actions", a handler
    // at actions[1].run is recorded as "actions.1.run".
    JSValueConst raw = value.get();
    if (JS_IsFunction(context_, raw)) {
      record_handler(id, path, value);
      // The function stays reachable through the handlers map; the JSON shows only true in its
      // place.
      return {Value::take(context_, JS_TRUE), true};
    }
    // Strings, numbers and other non-objects are returned as they are.
    if (!JS_IsObject(raw)) return {value, false};
    if (depth > views::max_depth) fail_depth();
    // mark is this level's path length; each entry appends its segment, and the path is cut back
    // to mark after the entry is wired.
    const std::size_t mark = path.size();
    if (JS_IsArray(raw)) {
      const std::size_t length = length_of(raw);
      Value copy;
      for (std::size_t i = 0; i < length; ++i) {
        Value entry = checked(JS_GetPropertyInt64(context_, raw, static_cast<std::int64_t>(i)));
        path += '.';
        path += std::to_string(i);
        auto [wired, replaced] = wire(id, entry, path, depth + 1);
        path.resize(mark);
        // The copy is made at the first entry whose value was replaced, and the untouched entries
        // before it are copied in; from then on every entry is written into it. For [1, f, 3],
        // index 1 makes the copy, index 0 is copied over, then true and 3 follow.
        if (copy.context() == nullptr && replaced) {
          copy = checked(JS_NewArray(context_));
          for (std::size_t j = 0; j < i; ++j) {
            Value before = checked(JS_GetPropertyInt64(context_, raw, static_cast<std::int64_t>(j)));
            if (JS_SetPropertyInt64(context_, copy.get(), static_cast<std::int64_t>(j), std::move(before).release()) <
                0)
              throw DiffAborted{};
          }
        }
        if (copy.context() != nullptr &&
            JS_SetPropertyInt64(context_, copy.get(), static_cast<std::int64_t>(i), std::move(wired).release()) < 0)
          throw DiffAborted{};
      }
      // When nothing was replaced, the original array is returned as it is.
      if (copy.context() == nullptr) return {value, false};
      return {std::move(copy), true};
    }
    // Plain objects follow the same copy-on-first-replacement scheme, walking their own keys in
    // OwnKeys order.
    engine::OwnKeys keys(context_, raw);
    if (!keys.ok()) throw DiffAborted{};
    Value copy;
    for (std::uint32_t i = 0; i < keys.size(); ++i) {
      Value entry = get(raw, keys[i]);
      const auto name = names_.name(context_, keys[i]);
      if (!name) throw DiffAborted{};
      path += '.';
      path += *name;
      auto [wired, replaced] = wire(id, entry, path, depth + 1);
      path.resize(mark);
      if (copy.context() == nullptr && replaced) {
        copy = checked(JS_NewObject(context_));
        for (std::uint32_t j = 0; j < i; ++j) {
          Value before = get(raw, keys[j]);
          if (JS_SetProperty(context_, copy.get(), keys[j], std::move(before).release()) < 0) throw DiffAborted{};
        }
      }
      if (copy.context() != nullptr && JS_SetProperty(context_, copy.get(), keys[i], std::move(wired).release()) < 0)
        throw DiffAborted{};
    }
    if (copy.context() == nullptr) return {value, false};
    return {std::move(copy), true};
  }

  // The engine's JSON text of a value; none when it writes as nothing.
  std::optional<std::string_view> json_of(JSValueConst value) {
    Value json = checked(JS_JSONStringify(context_, value, JS_UNDEFINED, JS_UNDEFINED));
    // A result that is not a string, such as undefined, means the value writes as nothing.
    if (!JS_IsString(json.get())) return std::nullopt;
    json_ = string_of(json.get());
    return std::string_view(json_);
  }

  JSContext* context_;
  engine::AtomNames& names_;
  std::string missing_;
  // These four values are borrowed from native_view_diff's arguments and helpers, and are used
  // only while that call runs.
  JSValueConst handlers_;
  JSValueConst layout_div_;
  JSValueConst limit_error_;
  JSValueConst map_set_;
  engine::Atom type_;
  engine::Atom key_;
  engine::Atom id_;
  engine::Atom commands_;
  engine::Atom children_;
  engine::Atom items_;
  std::string json_;
};

// The class of the tree objects, which the natives carry as their data: class ids are the
// runtime's own.
JSClassID tree_class_of(JSValueConst* data) { return static_cast<JSClassID>(JS_VALUE_GET_INT(data[0])); }

JSValue native_view_tree(JSContext* context, JSValueConst, int, JSValueConst*, int, JSValueConst* data) {
  // Makes an object of the tree class and gives it a freshly built TreeHolder as its opaque; from
  // then on finalize_tree releases the holder.
  const JSClassID class_id = tree_class_of(data);
  Value object = Value::take(context, JS_NewObjectClass(context, static_cast<int>(class_id)));
  if (object.is_exception()) return JS_EXCEPTION;
  try {
    auto holder = std::make_unique<TreeHolder>(JS_GetRuntime(context));
    JS_SetOpaque(object.get(), holder.release());
  } catch (const std::bad_alloc&) {
    // If the holder cannot be built, the object is released through its Value and an out-of-memory
    // error is thrown instead.
    return JS_ThrowOutOfMemory(context);
  }
  return std::move(object).release();
}

JSValueConst argument(int count, JSValueConst* arguments, int index) {
  // Missing arguments read as undefined.
  return index < count ? arguments[index] : JS_UNDEFINED;
}

double number_of(JSContext* context, JSValueConst value) {
  double number = 0;
  JS_ToFloat64(context, &number, value);
  return number;
}

// Takes the tree object, the rendered element, a reset flag, the view number, the seen number, the
// plugin's name, the handlers map and a helpers array. It returns "" when nothing changed and no
// reset was asked for; otherwise it returns {"view":…,"ops":[…],"seen":…}, with "reset":true
// placed before "seen" on a reset.
JSValue native_view_diff(JSContext* context, JSValueConst, int count, JSValueConst* arguments, int,
                         JSValueConst* data) {
  // JS_GetOpaque checks the class id, so any value other than a tree object yields null and the
  // TypeError.
  auto* holder = static_cast<TreeHolder*>(JS_GetOpaque(argument(count, arguments, 0), tree_class_of(data)));
  if (holder == nullptr) return JS_ThrowTypeError(context, "__view_diff takes a view tree");
  JSValueConst rendered = argument(count, arguments, 1);
  const bool reset = JS_ToBool(context, argument(count, arguments, 2)) != 0;
  const double view = number_of(context, argument(count, arguments, 3));
  const double seen = number_of(context, argument(count, arguments, 4));
  JSValueConst plugin = argument(count, arguments, 5);
  JSValueConst handlers = argument(count, arguments, 6);
  JSValueConst helpers = argument(count, arguments, 7);
  if (!JS_IsString(plugin) || !JS_IsObject(handlers) || !JS_IsArray(helpers))
    return JS_ThrowTypeError(context,
                             "__view_diff takes a tree, an element, a flag, two numbers, a name, a map "
                             "and its helpers");
  try {
    // Helpers are read by position: 0 lays out rows and columns, 1 is the limit error class, and 2
    // is the map's set.
    Value layout_div = Value::take(context, JS_GetPropertyUint32(context, helpers, 0));
    Value limit_error = Value::take(context, JS_GetPropertyUint32(context, helpers, 1));
    Value map_set = Value::take(context, JS_GetPropertyUint32(context, helpers, 2));
    std::string missing;
    {
      EngineText name(context, plugin);
      if (!name.ok()) return JS_EXCEPTION;
      missing.assign(name.view());
      missing += ": a node without a type";
    }
    holder->names.trim(4096);
    EngineSource source(context, holder->names, std::move(missing), handlers, layout_div.get(), limit_error.get(),
                        map_set.get());
    std::string ops;
    views::Diff<EngineSource> diff(source, holder->tree, ops);
    // An undefined or null render is diffed as nothing; the reset flag is passed either way.
    if (is_set(rendered)) {
      diff.patch(Item{Value::copy(context, rendered)}, reset);
    } else {
      diff.patch(std::nullopt, reset);
    }
    // An unchanged view without a reset yields an empty string instead of a message.
    if (ops.empty() && !reset) return JS_NewStringLen(context, "", 0);
    std::string text;
    text.reserve(ops.size() + 64);
    // The numbers are written by views::append_number, and the ops go in as the diff wrote them,
    // between the brackets.
    text += "{\"view\":";
    views::append_number(text, view);
    text += ",\"ops\":[";
    text += ops;
    text += ']';
    if (reset) text += ",\"reset\":true";
    text += ",\"seen\":";
    views::append_number(text, seen);
    text += '}';
    return JS_NewStringLen(context, text.data(), text.size());
  } catch (const DiffAborted&) {
    return JS_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return JS_ThrowOutOfMemory(context);
  }
}

}  // namespace

// Registers the ViewTree class under a newly allocated id, unless that id is already registered,
// and binds both natives on the global object.
Result<void> bind_view_natives(JSContext* context) {
  JSRuntime* runtime = JS_GetRuntime(context);
  JSClassID class_id = 0;
  JS_NewClassID(runtime, &class_id);
  const JSClassDef definition{"ViewTree", finalize_tree, nullptr, nullptr, nullptr};
  if (!JS_IsRegisteredClass(runtime, class_id) && JS_NewClass(runtime, class_id, &definition) < 0)
    return fail(std::string("the engine could not register the view tree"));
  Value global = Value::take(context, JS_GetGlobalObject(context));
  Value id = Value::take(context, JS_NewInt32(context, static_cast<std::int32_t>(class_id)));
  struct Entry {
    const char* name;
    JSCFunctionData* function;
    int length;
  };
  // The declared lengths match how many arguments each native reads.
  constexpr Entry entries[] = {{"__view_tree", native_view_tree, 0}, {"__view_diff", native_view_diff, 8}};
  for (const Entry& entry : entries) {
    // The class id is each function's only data value, which tree_class_of reads back.
    JSValueConst data[] = {id.get()};
    JSValue function = JS_NewCFunctionData(context, entry.function, entry.length, 0, 1, data);
    if (JS_IsException(function) || JS_SetPropertyStr(context, global.get(), entry.name, function) < 0) {
      // On failure the pending exception's message is returned, or a fixed text naming the native
      // when the message cannot be read.
      Value error = Value::exception(context);
      return fail(error.property("message").to_text().value_or("the engine could not bind " + std::string(entry.name)));
    }
  }
  return {};
}

}  // namespace quorvalent::runtime
