/*
 * Builds, in native code, the element factories of the `ui` scripts. `__view_elements(helpers)`
 * returns `h`, `layoutDiv` and `made`, a maker of `ui` constructors. Each one reproduces a script
 * function's reads and writes step for step, and hands the inputs it does not model (proxies,
 * non-string types, `__proto__` keys, non-object props) to the script helpers it was given. The
 * three functions share one data list: first a holder object whose finalizer frees the atoms of
 * every name, then the helpers in Slot order. Each call builds a fresh Factory over that list.
 * Errors unwind as Aborted, and guarded turns them into JS_EXCEPTION; out-of-memory becomes the
 * engine's out-of-memory error.
 */
#include "runtime/view_elements_native.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "runtime/engine/atom_list.hpp"
#include "runtime/engine/engine_text.hpp"
#include "runtime/engine/value.hpp"
#include "runtime/views/diff.hpp"

namespace quorvalent::runtime {
namespace {

using engine::AtomList;
using engine::EngineText;
using engine::Value;

// The names the factory reads and writes; the old containers' layout props come first, up to
// `type`.
// clang-format off
#define QPH_ELEMENT_NAMES(X)                                                                                \
  X(stopClick) X(floatEnd) X(gap) X(fill) X(full) X(padding) X(align) X(justify) X(surface) X(width)        \
  X(height) X(rounded) X(radius) X(scroll) X(scrollX) X(maxWidth) X(maxHeight) X(center) X(bordered)       \
  X(tone) X(wrap) X(paddingX) X(paddingY) X(hover) X(opacity) X(revealOnHover) X(hideOnHover)              \
  X(plainCursor) X(stack) X(textSize) X(lineHeight) X(children) X(type)                                    \
  X(style) X(items) X(text) X(label) X(key) X(id) X(length) X(onClick) X(onPress) X(drop) X(display)        \
  X(flexDirection) X(alignItems) X(flexGrow) X(flexShrink) X(flexBasis) X(minWidth) X(minHeight)           \
  X(marginX) X(justifyContent) X(background) X(group) X(visibility) X(groupHover) X(position) X(top)       \
  X(bottom) X(right) X(left) X(fontSize) X(borderRadius) X(border) X(color) X(flexWrap) X(cursor)          \
  X(overflowY) X(overflowX) X(stopPropagation) X(div) X(flex) X(row) X(column) X(small) X(none)            \
  X(absolute) X(md) X(relative) X(pointer) X(hidden) X(body) X(name) X(variant) X(language)
// clang-format on

#define QPH_NAME_ENUM(name) name,
// One entry per name the Factory uses, in the macro's order, then the texts that are no
// identifiers. A Name's value is the index of its atom in ElementNames, so name_texts must list
// its texts in exactly this order; `count` sizes both.
enum class Name : std::uint8_t {
  QPH_ELEMENT_NAMES(QPH_NAME_ENUM) proto,
  full_percent,
  zero_percent,
  auto_,
  muted_,
  count
};
#undef QPH_NAME_ENUM

#define QPH_NAME_TEXT(name) #name,
// __view_elements adds these to the atom list in this order, so atoms_[Name::x] is the atom of x's
// text. A text out of step with the enum would make every later Name use the wrong atom.
constexpr std::array<std::string_view, static_cast<std::size_t>(Name::count)> name_texts{
    QPH_ELEMENT_NAMES(QPH_NAME_TEXT) "__proto__", "100%", "0%", "auto", "muted"};
#undef QPH_NAME_TEXT
#undef QPH_ELEMENT_NAMES

// What the natives keep: the atoms of their names, held by an engine object they carry.
struct ElementNames {
  explicit ElementNames(JSRuntime* runtime) : atoms(runtime) {}
  AtomList atoms;
};

// Finalizer of the holder class: hands the opaque ElementNames to a unique_ptr, so the atoms are
// released when the holder is collected. The holder sits in every native's data, so the atoms
// outlive each Factory that reads them.
void finalize_names(JSRuntime*, JSValueConst value) {
  std::unique_ptr<ElementNames> names(static_cast<ElementNames*>(JS_GetOpaque(value, JS_GetClassID(value))));
}

// The slots of the natives' data: the names, then the helpers in their order.
enum Slot : int {
  // Slot 0 holds the names holder, and slot i takes helpers[i - 1]. The helpers array the script
  // passes must therefore follow this enum's order.
  names_slot,
  h_script,
  h_assigned,
  layout_div_script,
  object_keys,
  array_is_array,
  string_function,
  joined_function,
  plus_function,
  hover_style,
  show_on_hover,
  hide_on_hover,
  border_style,
  slot_count
};

// The shapes of the `ui` constructors made natively; each says which arguments go where.
enum class Shape : int {
  // A shape's numeric value is what the script passes to `made` and what native_ui gets back as
  // magic. The range check in native_ui_maker ends at text_body.
  bare,          // { type }
  spread,        // { type, ...a }
  named_spread,  // { type, name: a, ...b }
  text_spread,   // { type, text: textOf(a), ...b }
  text_styled,   // { type, text: textOf(a), style: <fixed> }
  text_member,   // { type, text: textOf(a), <member>: b }
  text_only,     // { type, text: textOf(a) }
  text_body,     // { type, text: textOf(a), ...b }, then .style = b?.style ?? "body" (when set)
};

// The data of a `ui` constructor: the names, its type, a fixed text or member name, and the
// script version for props that are no ordinary object, and `String`.
enum UiSlot : int { ui_names, ui_type, ui_extra, ui_script, ui_string, ui_slot_count };

// A tone's name as the props give it, and the color token it becomes. For example "muted" becomes
// "mutedForeground", while the other tones keep their name.
struct Tone {
  std::string_view name;
  std::string_view color;
};
constexpr Tone tones[] = {{"foreground", "foreground"},
                          {"muted", "mutedForeground"},
                          {"faint", "faint"},
                          {"primary", "primary"},
                          {"info", "info"},
                          {"success", "success"},
                          {"warning", "warning"},
                          {"danger", "danger"}};

// Linear search of the eight tones; any other text gives nullptr, which callers treat as no known
// tone.
const Tone* tone_of(std::string_view name) {
  for (const Tone& tone : tones)
    if (tone.name == name) return &tone;
  return nullptr;
}

// The container types and the prop that holds their children.
constexpr std::string_view containers[] = {"div",  "column", "row",   "popover", "overlay", "split",   "collapsible",
                                           "item", "card",   "panel", "slot",    "setting", "callout", "combobox"};
// Types whose argument children are joined into `text` and whose `children` prop is removed.
constexpr std::string_view textual[] = {"text", "markdown", "code", "badge", "empty"};

// True for every value except undefined and null, as `value != null` is.
bool is_set(JSValueConst value) { return !JS_IsUndefined(value) && !JS_IsNull(value); }

// Thrown to unwind a Factory call that must fail; guarded turns it into JS_EXCEPTION.
struct Aborted {};

// One call of a native: the reads and writes of the script version, step for step.
class Factory {
 public:
  // Keeps a reference to the atom list of the holder in slot 0. The h/layoutDiv data and a ui
  // constructor's data both keep that holder first, so this constructor serves both.
  Factory(JSContext* context, JSValueConst* data)
      : context_(context),
        data_(data),
        atoms_(static_cast<ElementNames*>(JS_GetOpaque(data[names_slot], JS_GetClassID(data[names_slot])))->atoms) {}

  // `h(type, props, ...children)` builds `{ type, ...props, ...props.style }` and then places the
  // children by type. Example: h("text", null, "a", ["b", null]) flattens the children to ["a",
  // "b"], sets `text` to the joined helper's result for them, and deletes `children`.
  Value h(int count, JSValueConst* arguments) {
    JSValueConst type = count > 0 ? arguments[0] : JS_UNDEFINED;
    JSValueConst props = count > 1 ? arguments[1] : JS_UNDEFINED;
    // A type that is no string, or props that are no object, take the script's way.
    if (!JS_IsString(type) || (is_set(props) && !JS_IsObject(props)))
      return checked(JS_Call(context_, data_[h_script], JS_UNDEFINED, count, arguments));
    // Children start at the third argument. With fewer than three arguments `given` is 0 and
    // `children` is never read.
    const int given = count > 2 ? count - 2 : 0;
    JSValueConst* children = arguments + 2;
    // `type` is defined first so it leads the key order. Props cannot replace it, because
    // copy_props skips `type`.
    Value out = object();
    define(out.get(), Name::type, copy(type));
    // A `__proto__` key makes copy_props stop part way. The half-filled `out` is dropped, and the
    // script's h_assigned builds the element from type, props and an array of the raw children.
    if (is_set(props) && !copy_props(props, out.get())) {
      Value rest = array(given, children);
      JSValueConst call[] = {type, props, rest.get()};
      return checked(JS_Call(context_, data_[h_assigned], JS_UNDEFINED, 3, call));
    }
    std::vector<Value> kids;
    kids.reserve(static_cast<std::size_t>(given));
    // The fast path copies the children as given. Flattening runs only when some child is null,
    // undefined, a boolean or an array, and starts at depth 1, so nesting counts from the
    // top-level arguments.
    if (needs_flattening(given, children)) {
      for (int i = 0; i < given; ++i) push_flat(copy(children[i]), kids, 1);
    } else {
      for (int i = 0; i < given; ++i) kids.push_back(copy(children[i]));
    }
    EngineText name(context_, type);
    if (!name.ok()) throw Aborted{};
    const std::string_view kind = name.view();
    for (const std::string_view container : containers) {
      if (container != kind) continue;
      // column and row become the flex div layoutDiv draws, with `out` as its props. With no kids,
      // the default Value is passed instead of an empty array, and layoutDiv reads `out.children`
      // when the passed value is unset.
      if (kind == "column" || kind == "row") {
        Value list = kids.empty() ? Value() : array(kids);
        return layout_div(type, out.get(), list.get());
      }
      // For the other containers, the props' children come first, flattened from depth 0, then the
      // argument children; props children [a] with arguments b, c give [a, b, c]. array() empties
      // `kids`, so nothing reads them afterwards.
      if (!kids.empty()) {
        Value own = get(out.get(), Name::children);
        if (!is_set(own.get())) {
          set(out.get(), Name::children, array(kids));
        } else {
          std::vector<Value> list;
          push_flat(std::move(own), list, 0);
          for (Value& kid : kids) list.push_back(std::move(kid));
          set(out.get(), Name::children, array(list));
        }
      }
      return out;
    }
    // A scroller holds its children in `items`, merged the same way as a container's `children`.
    if (kind == "scroller") {
      if (!kids.empty()) {
        Value own = get(out.get(), Name::items);
        if (!is_set(own.get())) {
          set(out.get(), Name::items, array(kids));
        } else {
          std::vector<Value> list;
          push_flat(std::move(own), list, 0);
          for (Value& kid : kids) list.push_back(std::move(kid));
          set(out.get(), Name::items, array(list));
        }
      }
      return out;
    }
    for (const std::string_view text : textual) {
      if (text != kind) continue;
      // Text from the props wins: the children become text only when `text` is unset. `children`
      // is deleted either way, and a failed delete throws.
      if (!kids.empty() && !is_set(get(out.get(), Name::text).get())) set(out.get(), Name::text, joined(kids));
      if (JS_DeleteProperty(context_, out.get(), atom(Name::children), JS_PROP_THROW) < 0) throw Aborted{};
      return out;
    }
    // A button takes its joined children as `label` only when `label` is unset and no child is a
    // non-function object.
    if (kind == "button" && !kids.empty() && !is_set(get(out.get(), Name::label).get())) {
      bool objects = false;
      for (const Value& kid : kids)
        if (JS_IsObject(kid.get()) && !JS_IsFunction(context_, kid.get())) objects = true;
      if (!objects) set(out.get(), Name::label, joined(kids));
    }
    // Any other type, and a button that gets no label, returns with its props alone; its argument
    // children are not attached.
    return out;
  }

  // The old `column` or `row` as the `div` it drew: each step one rule of the former layout
  // code, in its order, a later one overriding an earlier one.
  Value layout_div(JSValueConst kind, JSValueConst props, JSValueConst children) {
    // Props that are set but not an object go to the script version. Example: layoutDiv("row", {
    // gap: "none", fill: true }) gives { type: "div", display: "flex", flexDirection: "row",
    // alignItems: "center", padding: "small", flexGrow: 1, flexShrink: 1, flexBasis: "0%",
    // minWidth: 0, minHeight: 0, children: [] }.
    if (is_set(props) && !JS_IsObject(props)) {
      JSValueConst call[] = {kind, props, children};
      return checked(JS_Call(context_, data_[layout_div_script], JS_UNDEFINED, 3, call));
    }
    const bool row = equals(kind, "row");
    // Unset props are read as an empty object, so every rule below finds no props.
    Value own = is_set(props) ? Value() : object();
    const JSValueConst p = is_set(props) ? props : own.get();
    Value d = object();
    // type, display and flexDirection come first, plus alignItems "center" for a row. The copy
    // below can replace display, flexDirection and alignItems with the props' own values, since it
    // skips only the layout names, `type` among them.
    define(d.get(), Name::type, text(Name::div));
    define(d.get(), Name::display, text(Name::flex));
    define(d.get(), Name::flexDirection, text(row ? Name::row : Name::column));
    if (row) set(d.get(), Name::alignItems, text(Name::center));
    {
      // Every set prop outside the layout names is copied as it is. The layout names are the ones
      // the rules below turn into styles.
      AtomList keys = keys_of(p);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        Value value = get(p, keys[i]);
        if (is_set(value.get()) && !is_layout_prop(keys[i])) set(d.get(), keys[i], std::move(value));
      }
    }
    const JSValueConst target = d.get();
    // gap and padding default to "small" and are left out when "none". For example gap 2 stays 2,
    // and an unset gap becomes "small".
    Value gap = either(p, Name::gap, Name::small);
    if (!equals(gap.get(), "none")) set(target, Name::gap, std::move(gap));
    Value padding = either(p, Name::padding, Name::small);
    if (!equals(padding.get(), "none")) set(target, Name::padding, std::move(padding));
    // paddingX and paddingY have no default: "none" becomes 0, and any other set value is copied.
    // Each `get` reads the prop again, matching the script's separate reads.
    for (const Name name : {Name::paddingX, Name::paddingY}) {
      if (!is_set(get(p, name).get())) continue;
      if (equals(get(p, name).get(), "none"))
        set(target, name, number(0));
      else
        set(target, name, get(p, name));
    }
    copy_set(p, target, Name::opacity, Name::opacity);
    // fill makes the div take the free space and lets it shrink below its content size. A set
    // width further down resets flexShrink to 0.
    if (truthy(p, Name::fill)) {
      set(target, Name::flexGrow, number(1));
      set(target, Name::flexShrink, number(1));
      set(target, Name::flexBasis, text(Name::zero_percent));
      set(target, Name::minWidth, number(0));
      set(target, Name::minHeight, number(0));
    }
    if (truthy(p, Name::full)) {
      set(target, Name::width, text(Name::full_percent));
      set(target, Name::height, text(Name::full_percent));
    }
    // An explicit width also stops shrinking. { fill: true, width: 200 } ends with width 200 and
    // flexShrink 0, while flexGrow stays 1.
    if (is_set(get(p, Name::width).get())) {
      set(target, Name::width, get(p, Name::width));
      set(target, Name::flexShrink, number(0));
    }
    copy_set(p, target, Name::height, Name::height);
    copy_set(p, target, Name::maxWidth, Name::maxWidth);
    copy_set(p, target, Name::maxHeight, Name::maxHeight);
    // center replaces any width set above with "100%" and centers the div by auto horizontal
    // margins.
    if (truthy(p, Name::center)) {
      set(target, Name::width, text(Name::full_percent));
      set(target, Name::marginX, text(Name::auto_));
    }
    // align and justify are copied only for the listed values. align "stretch" sets nothing, and
    // justify "between" is passed on as the text "between".
    one_of(p, target, Name::align, Name::alignItems, {"start", "center", "end"});
    one_of(p, target, Name::justify, Name::justifyContent, {"center", "end", "between"});
    // A surface of "tint" takes its background from the tone ("muted" by default), mapped through
    // the tone table; tone "info" gives "info". An unknown or non-string tone sets no background.
    // Any other set surface becomes the background itself.
    if (is_set(get(p, Name::surface).get())) {
      if (equals(get(p, Name::surface).get(), "tint")) {
        Value tone = either(p, Name::tone, Name::muted_);
        if (JS_IsString(tone.get())) {
          if (const Tone* known = known_tone(tone.get())) set(target, Name::background, string(known->color));
        }
      } else {
        set(target, Name::background, get(p, Name::surface));
      }
    }
    // Either click handler makes the div a hover group and, further down, gives it a pointer
    // cursor unless plainCursor is set.
    const bool clickable = is_set(get(p, Name::onClick).get()) || is_set(get(p, Name::onPress).get());
    if (truthy(p, Name::hover)) set(target, Name::hover, copy(data_[hover_style]));
    if (truthy(p, Name::hover) || clickable) set(target, Name::group, text(Name::hover));
    // revealOnHover hides the div until its group is hovered. hideOnHover runs after it, so when
    // both are set its groupHover style replaces reveal's.
    if (truthy(p, Name::revealOnHover)) {
      set(target, Name::visibility, text(Name::hidden));
      set(target, Name::groupHover, copy(data_[show_on_hover]));
    }
    if (truthy(p, Name::hideOnHover)) set(target, Name::groupHover, copy(data_[hide_on_hover]));
    // floatEnd pins the div to the full height of a positioned parent, 4 from the right, and
    // replaces the display and alignItems set earlier.
    if (truthy(p, Name::floatEnd)) {
      set(target, Name::position, text(Name::absolute));
      set(target, Name::top, number(0));
      set(target, Name::bottom, number(0));
      set(target, Name::right, number(4));
      set(target, Name::display, text(Name::flex));
      set(target, Name::alignItems, text(Name::center));
    }
    copy_set(p, target, Name::textSize, Name::fontSize);
    copy_set(p, target, Name::lineHeight, Name::lineHeight);
    // radius wins over rounded; rounded alone gives borderRadius "md".
    if (is_set(get(p, Name::radius).get()))
      set(target, Name::borderRadius, get(p, Name::radius));
    else if (truthy(p, Name::rounded))
      set(target, Name::borderRadius, text(Name::md));
    // With a tone, the border is 1 wide and its color is the plus helper applied to the tone's
    // color and "/35". A known tone string is mapped first ("muted" to "mutedForeground"); any
    // other tone value is passed as read. Without a tone, the shared border_style helper value is
    // used.
    if (truthy(p, Name::bordered)) {
      if (is_set(get(p, Name::tone).get())) {
        const Tone* known = nullptr;
        if (JS_IsString(get(p, Name::tone).get())) known = known_tone(get(p, Name::tone).get());
        Value tone = get(p, Name::tone);
        Value color = tone;
        if (known != nullptr) {
          // The tone is read and looked up again, as the script reads it per use. If this read no
          // longer gives a known tone, the color is undefined.
          const Tone* named = JS_IsString(tone.get()) ? known_tone(tone.get()) : nullptr;
          color = named != nullptr ? string(named->color) : Value::take(context_, JS_UNDEFINED);
        }
        Value suffix = string("/35");
        JSValueConst call[] = {color.get(), suffix.get()};
        Value border = object();
        define(border.get(), Name::width, number(1));
        define(border.get(), Name::color, checked(JS_Call(context_, data_[plus_function], JS_UNDEFINED, 2, call)));
        set(target, Name::border, std::move(border));
      } else {
        set(target, Name::border, copy(data_[border_style]));
      }
    }
    if (truthy(p, Name::wrap)) set(target, Name::flexWrap, text(Name::wrap));
    // Set after floatEnd, so stack or drop turn floatEnd's "absolute" back into "relative". The
    // div becomes the positioning context for the stack wrappers below.
    if (truthy(p, Name::stack)) set(target, Name::position, text(Name::relative));
    if (clickable && !truthy(p, Name::plainCursor)) set(target, Name::cursor, text(Name::pointer));
    if (truthy(p, Name::scroll)) set(target, Name::overflowY, text(Name::scroll));
    if (truthy(p, Name::scrollX)) set(target, Name::overflowX, text(Name::scroll));
    if (is_set(get(p, Name::drop).get())) set(target, Name::position, text(Name::relative));
    // stopPropagation is always the boolean true, not the prop's own value.
    if (truthy(p, Name::stopClick)) set(target, Name::stopPropagation, Value::take(context_, JS_TRUE));

    // Children passed as an argument take precedence over props.children. The wrapping below
    // applies to whichever list was used.
    std::vector<Value> list;
    if (is_set(children))
      legacy_children(copy(children), list);
    else
      legacy_children(get(p, Name::children), list);
    // With stack, every child goes into a full-size, centered, absolute div. With scrollX and no
    // stack, each child goes into a div that neither grows nor shrinks. Each wrapper carries the
    // child's key from child_key.
    if (truthy(p, Name::stack)) {
      for (Value& child : list) {
        Value wrapper = object();
        define(wrapper.get(), Name::type, text(Name::div));
        define(wrapper.get(), Name::key, child_key(child.get()));
        define(wrapper.get(), Name::position, text(Name::absolute));
        define(wrapper.get(), Name::top, number(0));
        define(wrapper.get(), Name::right, number(0));
        define(wrapper.get(), Name::bottom, number(0));
        define(wrapper.get(), Name::left, number(0));
        define(wrapper.get(), Name::display, text(Name::flex));
        define(wrapper.get(), Name::alignItems, text(Name::center));
        define(wrapper.get(), Name::justifyContent, text(Name::center));
        std::vector<Value> only;
        only.push_back(std::move(child));
        define(wrapper.get(), Name::children, array(only));
        child = std::move(wrapper);
      }
    } else if (truthy(p, Name::scrollX)) {
      for (Value& child : list) {
        Value wrapper = object();
        define(wrapper.get(), Name::type, text(Name::div));
        define(wrapper.get(), Name::key, child_key(child.get()));
        define(wrapper.get(), Name::flexGrow, number(0));
        define(wrapper.get(), Name::flexShrink, number(0));
        define(wrapper.get(), Name::flexBasis, text(Name::auto_));
        std::vector<Value> only;
        only.push_back(std::move(child));
        define(wrapper.get(), Name::children, array(only));
        child = std::move(wrapper);
      }
    }
    set(target, Name::children, array(list));
    return d;
  }

 private:
  // Indexes the holder's atoms by enum value, which is valid because the atoms were added in Name
  // order.
  JSAtom atom(Name name) const { return atoms_[static_cast<std::size_t>(name)]; }
  // Takes ownership of a returned value, or unwinds with Aborted when the engine reported an
  // exception.
  Value checked(JSValue value) {
    if (JS_IsException(value)) throw Aborted{};
    return Value::take(context_, value);
  }
  Value copy(JSValueConst value) { return Value::copy(context_, value); }
  Value object() { return checked(JS_NewObject(context_)); }
  Value number(int value) { return Value::take(context_, JS_NewInt32(context_, value)); }
  // A string made from a held atom; for example Name::full_percent gives "100%".
  Value text(Name name) { return checked(JS_AtomToString(context_, atom(name))); }
  Value string(std::string_view value) {
    Value made = engine::make_string(context_, value);
    if (made.is_exception()) throw Aborted{};
    return made;
  }
  Value get(JSValueConst object, JSAtom name) { return checked(JS_GetProperty(context_, object, name)); }
  Value get(JSValueConst object, Name name) { return get(object, atom(name)); }
  // An assignment, as `object.name = value` makes it.
  void set(JSValueConst object, JSAtom name, Value value) {
    if (JS_SetProperty(context_, object, name, std::move(value).release()) < 0) throw Aborted{};
  }
  void set(JSValueConst object, Name name, Value value) { set(object, atom(name), std::move(value)); }
  // A member of an object literal.
  void define(JSValueConst object, Name name, Value value) {
    // Unlike set, this makes an own property without running setters on the object or its
    // prototypes, as an object literal member does.
    if (JS_DefinePropertyValue(context_, object, atom(name), std::move(value).release(), JS_PROP_C_W_E) < 0)
      throw Aborted{};
  }
  // The prop's JavaScript truthiness: false, 0, "", NaN, null and undefined count as false.
  bool truthy(JSValueConst object, Name name) { return JS_ToBool(context_, get(object, name).get()) != 0; }
  // `isSet(p.name) ? p.name : "fallback"`.
  Value either(JSValueConst object, Name name, Name fallback) {
    // Reads the prop twice when it is set and once when it is not, as the script expression does.
    if (is_set(get(object, name).get())) return get(object, name);
    return text(fallback);
  }
  // `if (isSet(p.from)) d.to = p.from`.
  void copy_set(JSValueConst from, JSValueConst to, Name read, Name write) {
    if (is_set(get(from, read).get())) set(to, write, get(from, read));
  }
  // `if (p.from === "a" || p.from === "b" || ...) d.to = p.from`, each comparison a read.
  void one_of(JSValueConst from, JSValueConst to, Name read, Name write,
              std::initializer_list<std::string_view> texts) {
    for (const std::string_view wanted : texts) {
      if (equals(get(from, read).get(), wanted)) {
        set(to, write, get(from, read));
        return;
      }
    }
  }
  // Only a primitive string can match; a number never equals the wanted text.
  bool equals(JSValueConst value, std::string_view wanted) {
    if (!JS_IsString(value)) return false;
    EngineText text(context_, value);
    if (!text.ok()) throw Aborted{};
    return text.view() == wanted;
  }
  // Converts the value to text and looks it up. Every caller checks first that the value is a
  // string.
  const Tone* known_tone(JSValueConst value) {
    EngineText text(context_, value);
    if (!text.ok()) throw Aborted{};
    return tone_of(text.view());
  }
  // Compares against the atoms of the macro's first names, stopClick through children and type:
  // the props layout_div turns into styles instead of copying.
  bool is_layout_prop(JSAtom name) const {
    for (std::size_t i = 0; i <= static_cast<std::size_t>(Name::type); ++i)
      if (atoms_[i] == name) return true;
    return false;
  }

  // `Object.keys(object)`: listed by the engine for an ordinary object, asked of `Object.keys`
  // for a proxy, whose traps see just what they see from the script.
  AtomList keys_of(JSValueConst object) {
    // For a proxy, the list's length is read once, and each entry is added with add_key.
    AtomList keys(JS_GetRuntime(context_));
    if (!JS_IsProxy(object)) {
      if (!keys.add_own_keys(context_, object)) throw Aborted{};
      return keys;
    }
    JSValueConst call[] = {object};
    Value list = checked(JS_Call(context_, data_[object_keys], JS_UNDEFINED, 1, call));
    const std::size_t length = length_of(list.get());
    for (std::size_t i = 0; i < length; ++i) {
      Value key = checked(JS_GetPropertyInt64(context_, list.get(), static_cast<std::int64_t>(i)));
      if (!keys.add_key(context_, key.get())) throw Aborted{};
    }
    return keys;
  }
  // A negative length counts as 0.
  std::size_t length_of(JSValueConst array) {
    std::int64_t length = 0;
    if (JS_GetLength(context_, array, &length) < 0) throw Aborted{};
    return length < 0 ? 0 : static_cast<std::size_t>(length);
  }
  // `Array.isArray(value)`, which looks through a proxy.
  bool is_array(JSValueConst value) {
    if (!JS_IsObject(value)) return false;
    if (JS_IsArray(value)) return true;
    if (!JS_IsProxy(value)) return false;
    JSValueConst call[] = {value};
    return JS_ToBool(context_, checked(JS_Call(context_, data_[array_is_array], JS_UNDEFINED, 1, call)).get()) != 0;
  }
  // `i < list.length`, the length read again before each step as the loop reads it.
  bool below_length(JSValueConst list, std::size_t index) {
    Value length = get(list, Name::length);
    // A number length is compared as a double; any other value is converted, and a failed
    // conversion throws. A length of "2" lets indices 0 and 1 through.
    if (JS_IsNumber(length.get())) {
      double number = 0;
      JS_ToFloat64(context_, &number, length.get());
      return static_cast<double>(index) < number;
    }
    double number = 0;
    if (JS_ToFloat64(context_, &number, length.get()) < 0) throw Aborted{};
    return static_cast<double>(index) < number;
  }
  Value at(JSValueConst list, std::size_t index) {
    return checked(JS_GetPropertyInt64(context_, list, static_cast<std::int64_t>(index)));
  }
  // Copies `count` raw values into a new array.
  Value array(int count, JSValueConst* values) {
    std::vector<Value> list;
    list.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) list.push_back(copy(values[i]));
    return array(list);
  }
  // Moves the values into a new array and leaves `values` empty; callers do not use the vector
  // afterwards.
  Value array(std::vector<Value>& values) {
    std::vector<JSValue> raw;
    raw.reserve(values.size());
    for (Value& value : values) raw.push_back(std::move(value).release());
    values.clear();
    return checked(JS_NewArrayFrom(context_, static_cast<int>(raw.size()), raw.data()));
  }
  // Nesting deeper than views::max_depth fails with this RangeError instead of using more of the
  // native stack.
  [[noreturn]] void fail_depth() {
    JS_ThrowRangeError(context_, "Maximum call stack size exceeded");
    throw Aborted{};
  }

  // Copies the props into the element, a `style` object's members after them; false when a
  // member is named "__proto__", which the script copies another way.
  bool copy_props(JSValueConst props, JSValueConst out) {
    // A `style` that is a non-function object is spread after the other props, so its members
    // replace props of the same name: { gap: 1, style: { gap: 2 } } gives gap 2. `type` is skipped
    // in both passes, so the element keeps its type.
    Value style = get(props, Name::style);
    const bool style_object = JS_IsObject(style.get()) && !JS_IsFunction(context_, style.get());
    const JSAtom type = atom(Name::type);
    const JSAtom style_name = atom(Name::style);
    const JSAtom proto = atom(Name::proto);
    {
      AtomList keys = keys_of(props);
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const JSAtom name = keys[i];
        if (name == type || (name == style_name && style_object)) continue;
        // Members listed before the `__proto__` key are already assigned when false is returned;
        // the caller drops the object.
        if (name == proto) return false;
        set(out, name, get(props, name));
      }
    }
    if (style_object) {
      AtomList keys = keys_of(style.get());
      for (std::size_t i = 0; i < keys.size(); ++i) {
        const JSAtom name = keys[i];
        if (name == type) continue;
        if (name == proto) return false;
        set(out, name, get(style.get(), name));
      }
    }
    return true;
  }

  // True as soon as one child is null, undefined, a boolean or an array, with a proxy of an array
  // counted as an array.
  bool needs_flattening(int count, JSValueConst* children) {
    for (int i = 0; i < count; ++i) {
      const JSValueConst child = children[i];
      if (!is_set(child) || JS_IsBool(child) || is_array(child)) return true;
    }
    return false;
  }

  // Children as one flat list: nulls and booleans dropped, arrays spread to any depth.
  void push_flat(Value value, std::vector<Value>& out, int depth) {
    const JSValueConst raw = value.get();
    if (!is_set(raw) || JS_IsBool(raw)) return;
    if (!is_array(raw)) {
      out.push_back(std::move(value));
      return;
    }
    // Depth counts nested arrays. The length is read again before each index, as the script's loop
    // reads it.
    if (depth > views::max_depth) fail_depth();
    for (std::size_t i = 0; below_length(raw, i); ++i) push_flat(at(raw, i), out, depth + 1);
  }

  // The children of the old containers: strings and numbers become body texts.
  void legacy_children(Value children, std::vector<Value>& out) {
    // A non-array value is one child at depth 0. In an array, plain objects are kept as they are,
    // and everything else goes through push_legacy at depth 1.
    const JSValueConst raw = children.get();
    if (!is_array(raw)) {
      push_legacy(std::move(children), out, 0);
      return;
    }
    for (std::size_t i = 0; below_length(raw, i); ++i) {
      Value child = at(raw, i);
      if (JS_IsObject(child.get()) && !JS_IsFunction(context_, child.get()) && !is_array(child.get()))
        out.push_back(std::move(child));
      else
        push_legacy(std::move(child), out, 1);
    }
  }
  void push_legacy(Value value, std::vector<Value>& out, int depth) {
    const JSValueConst raw = value.get();
    if (!is_set(raw) || JS_IsBool(raw)) return;
    // A string or number becomes { type: "text", text, style: "body" }; 42 gives text "42". Nested
    // arrays are flattened under the same depth limit, and any other value is kept as given.
    if (JS_IsString(raw) || JS_IsNumber(raw)) {
      Value element = object();
      define(element.get(), Name::type, text(Name::text));
      define(element.get(), Name::text, JS_IsString(raw) ? std::move(value) : checked(JS_ToString(context_, raw)));
      define(element.get(), Name::style, text(Name::body));
      out.push_back(std::move(element));
    } else if (is_array(raw)) {
      if (depth > views::max_depth) fail_depth();
      for (std::size_t i = 0; below_length(raw, i); ++i) push_legacy(at(raw, i), out, depth + 1);
    } else {
      out.push_back(std::move(value));
    }
  }

  // An element's key among its siblings: its `key` as a string, else "#" and a string id.
  Value child_key(JSValueConst child) {
    // Examples: { key: 3 } gives the string helper's result for 3. { id: "a" } gives the plus
    // helper applied to "#" and "a". A non-object, or an element with neither a set key nor a
    // string id, gives undefined.
    if (!JS_IsObject(child)) return Value::take(context_, JS_UNDEFINED);
    Value key = get(child, Name::key);
    if (is_set(key.get())) {
      if (JS_IsString(key.get())) return key;
      JSValueConst call[] = {key.get()};
      return checked(JS_Call(context_, data_[string_function], JS_UNDEFINED, 1, call));
    }
    Value id = get(child, Name::id);
    if (!JS_IsString(id.get())) return Value::take(context_, JS_UNDEFINED);
    Value hash = string("#");
    JSValueConst call[] = {hash.get(), id.get()};
    return checked(JS_Call(context_, data_[plus_function], JS_UNDEFINED, 2, call));
  }

  // Hands the children to the joined helper as one array and returns what it gives; `list` is left
  // empty.
  Value joined(std::vector<Value>& list) {
    Value array_of = array(list);
    JSValueConst call[] = {array_of.get()};
    return checked(JS_Call(context_, data_[joined_function], JS_UNDEFINED, 1, call));
  }

  // The context, function data and holder atoms of this one native call, all borrowed.
  JSContext* context_;
  JSValueConst* data_;
  const AtomList& atoms_;

 public:
  // One `ui` constructor, `data` its own slots.
  Value construct(Shape shape, int count, JSValueConst* arguments) {
    // Example: a text_body constructor called with ("hi", { tone: "muted" }) gives { type, text:
    // "hi", tone: "muted", style: "body" }. With ("hi", { style: "small" }) it keeps style
    // "small".
    const JSValueConst a = count > 0 ? arguments[0] : JS_UNDEFINED;
    const JSValueConst b = count > 1 ? arguments[1] : JS_UNDEFINED;
    // Only the spreading shapes look at props: for spread they are the first argument, for the
    // others the second.
    const bool spreads = shape == Shape::spread || shape == Shape::named_spread || shape == Shape::text_spread ||
                         shape == Shape::text_body;
    const JSValueConst source = shape == Shape::spread ? a : b;
    // Props that are no ordinary object (a proxy, a string) are spread by the script.
    if (spreads && is_set(source) && (!JS_IsObject(source) || JS_IsProxy(source)))
      return checked(JS_Call(context_, data_[ui_script], JS_UNDEFINED, count, arguments));
    Value element = object();
    define(element.get(), Name::type, copy(data_[ui_type]));
    switch (shape) {
      case Shape::bare:
      case Shape::spread: break;
      case Shape::named_spread: define(element.get(), Name::name, copy(a)); break;
      case Shape::text_styled:
        define(element.get(), Name::text, text_of(a));
        define(element.get(), Name::style, copy(data_[ui_extra]));
        break;
      case Shape::text_member: {
        define(element.get(), Name::text, text_of(a));
        AtomList held(JS_GetRuntime(context_));
        // The member name comes as a string in ui_extra and is turned into an atom for this one
        // definition.
        if (!held.add_key(context_, data_[ui_extra])) throw Aborted{};
        if (JS_DefinePropertyValue(context_, element.get(), held[0], copy(b).release(), JS_PROP_C_W_E) < 0)
          throw Aborted{};
        break;
      }
      case Shape::text_spread:
      case Shape::text_only:
      case Shape::text_body: define(element.get(), Name::text, text_of(a)); break;
    }
    // The spread runs after type and the shape's fixed members, so props spread in can replace any
    // of them, type included.
    if (spreads) spread(element.get(), source);
    // The style is read from `b`, a second time when set, and assigned after the spread, with
    // "body" when `b` gives none.
    if (shape == Shape::text_body) {
      Value style = is_set(b) ? get(b, Name::style) : Value();
      if (is_set(style.get()) && is_set(b)) style = get(b, Name::style);
      set(element.get(), Name::style, is_set(style.get()) ? std::move(style) : text(Name::body));
    }
    return element;
  }

 private:
  // `textOf(value)`: a string as it is, else `String(value)`, "" for null and undefined.
  Value text_of(JSValueConst value) {
    // For example 7 gives "7", null gives "", and an object goes to the String helper in slot
    // ui_string.
    if (JS_IsString(value)) return copy(value);
    if (!is_set(value)) return checked(JS_NewStringLen(context_, "", 0));
    if (JS_IsNumber(value)) return checked(JS_ToString(context_, value));
    JSValueConst call[] = {value};
    return checked(JS_Call(context_, data_[ui_string], JS_UNDEFINED, 1, call));
  }
  // `{ ...source }` into the element: own enumerable keys, strings and symbols, each defined.
  void spread(JSValueConst element, JSValueConst source) {
    // Set non-object props were sent to the script earlier, so only null or undefined reach here,
    // and they spread nothing.
    if (!JS_IsObject(source)) return;
    JSPropertyEnum* keys = nullptr;
    std::uint32_t count = 0;
    if (JS_GetOwnPropertyNames(context_, &keys, &count, source,
                               JS_GPN_STRING_MASK | JS_GPN_SYMBOL_MASK | JS_GPN_ENUM_ONLY) < 0)
      throw Aborted{};
    AtomList held(JS_GetRuntime(context_));
    // take hands the enumerated keys to the AtomList. Each value is read through get, so the
    // source's getters run in key order. Each value is defined, not assigned, so a `__proto__` key
    // becomes an own member as an object spread makes it.
    held.take(context_, keys, count);
    for (std::size_t i = 0; i < held.size(); ++i) {
      Value value = get(source, held[i]);
      if (JS_DefinePropertyValue(context_, element, held[i], std::move(value).release(), JS_PROP_C_W_E) < 0)
        throw Aborted{};
    }
  }
};

// Runs one Factory call under the engine's return protocol. The result is released to the caller,
// Aborted becomes JS_EXCEPTION, and bad_alloc becomes an out-of-memory error.
template <class Run>
JSValue guarded(JSContext* context, Run&& run) {
  try {
    return run().release();
  } catch (const Aborted&) {
    return JS_EXCEPTION;
  } catch (const std::bad_alloc&) {
    return JS_ThrowOutOfMemory(context);
  }
}

// A fresh Factory per call; it keeps nothing beyond the borrowed context, data and atoms.
JSValue native_h(JSContext* context, JSValueConst, int count, JSValueConst* arguments, int, JSValueConst* data) {
  return guarded(context, [&] { return Factory(context, data).h(count, arguments); });
}

JSValue native_layout_div(JSContext* context, JSValueConst, int count, JSValueConst* arguments, int,
                          JSValueConst* data) {
  return guarded(context, [&] {
    return Factory(context, data)
        .layout_div(count > 0 ? arguments[0] : JS_UNDEFINED, count > 1 ? arguments[1] : JS_UNDEFINED,
                    count > 2 ? arguments[2] : JS_UNDEFINED);
  });
}

// The magic number is the Shape value that native_ui_maker checked when it made this function.
JSValue native_ui(JSContext* context, JSValueConst, int count, JSValueConst* arguments, int magic, JSValueConst* data) {
  return guarded(context,
                 [&] { return Factory(context, data).construct(static_cast<Shape>(magic), count, arguments); });
}

// `made(shape, type, extra, name, length, script)`: a native `ui` constructor of that shape.
JSValue native_ui_maker(JSContext* context, JSValueConst, int count, JSValueConst* arguments, int, JSValueConst* data) {
  // Checks the argument kinds first: shape and length must be numbers, type and name strings, and
  // script a function. The extra (a fixed text or member name) is taken unchecked.
  if (count < 6 || !JS_IsNumber(arguments[0]) || !JS_IsString(arguments[1]) || !JS_IsString(arguments[3]) ||
      !JS_IsNumber(arguments[4]) || !JS_IsFunction(context, arguments[5]))
    return JS_ThrowTypeError(context, "a ui constructor takes a shape, a type, a text, a name, a length and a script");
  std::int32_t shape = 0;
  std::int32_t length = 0;
  if (JS_ToInt32(context, &shape, arguments[0]) < 0 || JS_ToInt32(context, &length, arguments[4]) < 0)
    return JS_EXCEPTION;
  // Shape 7 (text_body) is the largest accepted; 8 or -1 raise a RangeError.
  if (shape < 0 || shape > static_cast<std::int32_t>(Shape::text_body))
    return JS_ThrowRangeError(context, "no ui constructor has the shape %d", shape);
  EngineText name(context, arguments[3]);
  if (!name.ok()) return JS_EXCEPTION;
  const std::string text(name.view());
  // The new constructor's data: the names holder from this function's slot 0, then type, extra,
  // script and the String helper. The holder stays first, so the Factory finds the atoms the same
  // way.
  JSValueConst slots[ui_slot_count] = {data[names_slot], arguments[1], arguments[2], arguments[5],
                                       data[string_function]};
  return JS_NewCFunctionData2(context, native_ui, text.c_str(), length, shape, ui_slot_count, slots);
}

JSValue native_view_elements(JSContext* context, JSValueConst, int count, JSValueConst* arguments, int,
                             JSValueConst* data) {
  JSValueConst helpers = count > 0 ? arguments[0] : JS_UNDEFINED;
  // Only a real array is accepted; a proxy of an array is rejected here.
  if (!JS_IsArray(helpers)) return JS_ThrowTypeError(context, "__view_elements takes the list of its helpers");
  try {
    // Slot 0 of this function's data holds the class id that bind_view_element_natives allocated.
    const auto class_id = static_cast<JSClassID>(JS_VALUE_GET_INT(data[0]));
    Value holder = Value::take(context, JS_NewObjectClass(context, static_cast<int>(class_id)));
    if (holder.is_exception()) return JS_EXCEPTION;
    auto names = std::make_unique<ElementNames>(JS_GetRuntime(context));
    // Atoms are added in name_texts order, which is Name order. On a failure the unique_ptr still
    // owns the names and frees them.
    for (const std::string_view text : name_texts)
      if (!names->atoms.add(context, text)) return JS_EXCEPTION;
    // From here on the holder owns the names, and its finalizer frees them.
    JS_SetOpaque(holder.get(), names.release());
    std::vector<Value> slots;
    slots.push_back(holder);
    // Slot i takes helpers[i - 1]. A shorter array gives undefined for the missing helpers rather
    // than an error.
    for (int i = 1; i < slot_count; ++i) {
      Value helper = Value::take(context, JS_GetPropertyUint32(context, helpers, static_cast<std::uint32_t>(i - 1)));
      if (helper.is_exception()) return JS_EXCEPTION;
      slots.push_back(std::move(helper));
    }
    std::vector<JSValueConst> raw;
    for (const Value& slot : slots) raw.push_back(slot.get());
    // All three functions share these data slots; each constructor made by `made` gets its own
    // slot list built from them.
    Value h = Value::take(context, JS_NewCFunctionData2(context, native_h, "h", 2, 0, slot_count, raw.data()));
    if (h.is_exception()) return JS_EXCEPTION;
    Value layout_div = Value::take(
        context, JS_NewCFunctionData2(context, native_layout_div, "layoutDiv", 3, 0, slot_count, raw.data()));
    if (layout_div.is_exception()) return JS_EXCEPTION;
    Value ui_maker =
        Value::take(context, JS_NewCFunctionData2(context, native_ui_maker, "made", 6, 0, slot_count, raw.data()));
    if (ui_maker.is_exception()) return JS_EXCEPTION;
    // Returned as [h, layoutDiv, made], each released into the new array.
    JSValue made[] = {std::move(h).release(), std::move(layout_div).release(), std::move(ui_maker).release()};
    return JS_NewArrayFrom(context, 3, made);
  } catch (const std::bad_alloc&) {
    return JS_ThrowOutOfMemory(context);
  }
}

}  // namespace

Result<void> bind_view_element_natives(JSContext* context) {
  // Allocates a class id and registers the names holder class under it with finalize_names unless
  // it is already registered. The id reaches __view_elements as an int in that function's data.
  JSRuntime* runtime = JS_GetRuntime(context);
  JSClassID class_id = 0;
  JS_NewClassID(runtime, &class_id);
  const JSClassDef definition{"ViewElementNames", finalize_names, nullptr, nullptr, nullptr};
  if (!JS_IsRegisteredClass(runtime, class_id) && JS_NewClass(runtime, class_id, &definition) < 0)
    return fail(std::string("the engine could not register the element names"));
  Value global = Value::take(context, JS_GetGlobalObject(context));
  Value id = Value::take(context, JS_NewInt32(context, static_cast<std::int32_t>(class_id)));
  JSValueConst data[] = {id.get()};
  JSValue function = JS_NewCFunctionData2(context, native_view_elements, "__view_elements", 1, 0, 1, data);
  // When the function cannot be made or assigned, the pending exception's message becomes the
  // failure text, with a fixed text when it has none.
  if (JS_IsException(function) || JS_SetPropertyStr(context, global.get(), "__view_elements", function) < 0) {
    Value error = Value::exception(context);
    return fail(error.property("message").to_text().value_or("the engine could not bind __view_elements"));
  }
  return {};
}

}  // namespace quorvalent::runtime
