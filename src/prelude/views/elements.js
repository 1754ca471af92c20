// Elements: the element factory `h`, and the conversion of the old `column` and `row`
// containers into the general `div` they always drew. Both run natively; the script versions
// here are what the natives do, step for step, and they take what is rare (a type that is no
// string, props holding "__proto__").
import { hasOwn, viewElements } from "../natives.js";

const keysOf = Object.keys;

// The container types and the prop that holds their children.
export const CHILDREN = {
  __proto__: null,
  div: "children",
  column: "children",
  row: "children",
  popover: "children",
  overlay: "children",
  split: "children",
  collapsible: "children",
  item: "children",
  card: "children",
  panel: "children",
  slot: "children",
  setting: "children",
  callout: "children",
  combobox: "children",
  scroller: "items",
};

// Types whose string children are their `text`.
export const TEXTUAL = new Set(["text", "markdown", "code", "badge", "empty"]);

export const TONES = {
  __proto__: null,
  foreground: "foreground",
  muted: "mutedForeground",
  faint: "faint",
  primary: "primary",
  info: "info",
  success: "success",
  warning: "warning",
  danger: "danger",
};

export const SURFACES = [
  "background",
  "card",
  "muted",
  "subtle",
  "sidebar",
  "popover",
  "accent",
  "stage",
  "bubble",
];

// Put into every converted container that asks for them, so a streaming view does not make
// them again on each render. Nobody changes them.
export const HOVER = { background: "hover" };
export const SHOW_ON_HOVER = { group: "hover", visibility: "visible" };
export const HIDE_ON_HOVER = { group: "hover", visibility: "hidden" };
export const BORDER = { width: 1, color: "border" };

export const LAYOUT_PROPS = new Set([
  "stopClick", "floatEnd", "gap", "fill", "full", "padding", "align", "justify", "surface",
  "width", "height", "rounded", "radius", "scroll", "scrollX", "maxWidth", "maxHeight",
  "center", "bordered", "tone", "wrap", "paddingX", "paddingY", "hover", "opacity",
  "revealOnHover", "hideOnHover", "plainCursor", "stack", "textSize", "lineHeight", "children",
  "type",
]);

function isSet(value) {
  return value !== undefined && value !== null;
}

const isArray = Array.isArray;

function pushFlat(value, out) {
  if (value === null || value === undefined || value === false || value === true) return;
  if (isArray(value)) {
    for (let i = 0; i < value.length; i++) pushFlat(value[i], out);
  } else {
    out.push(value);
  }
}

// Whether a list holds something that flattening drops or spreads.
export function needsFlattening(list) {
  for (let i = 0; i < list.length; i++) {
    const child = list[i];
    if (child === null || child === undefined || typeof child === "boolean" || isArray(child)) {
      return true;
    }
  }
  return false;
}

// Children as one flat list: nulls and booleans dropped, arrays spread to any depth.
export function flatten(value) {
  const out = [];
  if (isArray(value)) {
    for (let i = 0; i < value.length; i++) {
      const child = value[i];
      if (child === null || child === undefined || child === false || child === true) continue;
      if (typeof child === "object" && isArray(child)) pushFlat(child, out);
      else out.push(child);
    }
  } else {
    pushFlat(value, out);
  }
  return out;
}

// A copy without the members that are null or undefined.
export function clean(object) {
  const out = {};
  if (object === null || typeof object !== "object") return out;
  const keys = keysOf(object);
  for (let i = 0; i < keys.length; i++) {
    const value = object[keys[i]];
    if (isSet(value)) out[keys[i]] = value;
  }
  return out;
}

// An element's key among its siblings, always a string: its `key`, else "#" and a string id.
export function keyOf(element) {
  const key = element.key;
  if (key !== undefined && key !== null) return typeof key === "string" ? key : String(key);
  const id = element.id;
  return typeof id === "string" ? "#" + id : undefined;
}

// `pushFlat` for the old containers: strings and numbers become body texts.
function pushLegacy(value, out) {
  if (value === null || value === undefined || value === false || value === true) return;
  if (typeof value === "string" || typeof value === "number") {
    out.push({ type: "text", text: String(value), style: "body" });
  } else if (isArray(value)) {
    for (let i = 0; i < value.length; i++) pushLegacy(value[i], out);
  } else {
    out.push(value);
  }
}

// Children of the old containers, flattened, with strings and numbers as body texts.
export function legacyChildren(children) {
  const list = [];
  if (isArray(children)) {
    for (let i = 0; i < children.length; i++) {
      const child = children[i];
      if (typeof child === "object" && child !== null && !isArray(child)) list.push(child);
      else pushLegacy(child, list);
    }
  } else {
    pushLegacy(children, list);
  }
  return list;
}

function childKey(child) {
  return child !== null && typeof child === "object" ? keyOf(child) : undefined;
}

// The old `column` or `row` with its layout props, as the `div` it drew. Each step is one rule
// of the former layout code, in its order: a later one overrides an earlier one.
export function layoutDivScript(kind, props, children) {
  const p = props === null || props === undefined ? {} : props;
  const d = { type: "div", display: "flex", flexDirection: kind === "row" ? "row" : "column" };
  if (kind === "row") d.alignItems = "center";
  const keys = keysOf(p);
  for (let i = 0; i < keys.length; i++) {
    const name = keys[i];
    const value = p[name];
    if (isSet(value) && !LAYOUT_PROPS.has(name)) d[name] = value;
  }
  const gap = isSet(p.gap) ? p.gap : "small";
  if (gap !== "none") d.gap = gap;
  const padding = isSet(p.padding) ? p.padding : "small";
  if (padding !== "none") d.padding = padding;
  if (isSet(p.paddingX)) d.paddingX = p.paddingX === "none" ? 0 : p.paddingX;
  if (isSet(p.paddingY)) d.paddingY = p.paddingY === "none" ? 0 : p.paddingY;
  if (isSet(p.opacity)) d.opacity = p.opacity;
  if (p.fill) {
    d.flexGrow = 1;
    d.flexShrink = 1;
    d.flexBasis = "0%";
    d.minWidth = 0;
    d.minHeight = 0;
  }
  if (p.full) {
    d.width = "100%";
    d.height = "100%";
  }
  if (isSet(p.width)) {
    d.width = p.width;
    d.flexShrink = 0;
  }
  if (isSet(p.height)) d.height = p.height;
  if (isSet(p.maxWidth)) d.maxWidth = p.maxWidth;
  if (isSet(p.maxHeight)) d.maxHeight = p.maxHeight;
  if (p.center) {
    d.width = "100%";
    d.marginX = "auto";
  }
  if (p.align === "start" || p.align === "center" || p.align === "end") d.alignItems = p.align;
  if (p.justify === "center" || p.justify === "end" || p.justify === "between") {
    d.justifyContent = p.justify;
  }
  if (isSet(p.surface)) {
    if (p.surface === "tint") {
      const tone = isSet(p.tone) ? p.tone : "muted";
      if (typeof tone === "string" && hasOwn(TONES, tone)) d.background = TONES[tone];
    } else {
      d.background = p.surface;
    }
  }
  const clickable = isSet(p.onClick) || isSet(p.onPress);
  if (p.hover) d.hover = HOVER;
  if (p.hover || clickable) d.group = "hover";
  if (p.revealOnHover) {
    d.visibility = "hidden";
    d.groupHover = SHOW_ON_HOVER;
  }
  if (p.hideOnHover) d.groupHover = HIDE_ON_HOVER;
  if (p.floatEnd) {
    d.position = "absolute";
    d.top = 0;
    d.bottom = 0;
    d.right = 4;
    d.display = "flex";
    d.alignItems = "center";
  }
  if (isSet(p.textSize)) d.fontSize = p.textSize;
  if (isSet(p.lineHeight)) d.lineHeight = p.lineHeight;
  if (isSet(p.radius)) d.borderRadius = p.radius;
  else if (p.rounded) d.borderRadius = "md";
  if (p.bordered) {
    if (isSet(p.tone)) {
      const known = typeof p.tone === "string" && hasOwn(TONES, p.tone);
      d.border = { width: 1, color: (known ? TONES[p.tone] : p.tone) + "/35" };
    } else {
      d.border = BORDER;
    }
  }
  if (p.wrap) d.flexWrap = "wrap";
  if (p.stack) d.position = "relative";
  if (clickable && !p.plainCursor) d.cursor = "pointer";
  if (p.scroll) d.overflowY = "scroll";
  if (p.scrollX) d.overflowX = "scroll";
  if (isSet(p.drop)) d.position = "relative";
  if (p.stopClick) d.stopPropagation = true;

  const list = legacyChildren(isSet(children) ? children : p.children);
  if (p.stack) {
    for (let i = 0; i < list.length; i++) {
      const child = list[i];
      list[i] = {
        type: "div",
        key: childKey(child),
        position: "absolute",
        top: 0,
        right: 0,
        bottom: 0,
        left: 0,
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        children: [child],
      };
    }
  } else if (p.scrollX) {
    for (let i = 0; i < list.length; i++) {
      const child = list[i];
      list[i] = {
        type: "div",
        key: childKey(child),
        flexGrow: 0,
        flexShrink: 0,
        flexBasis: "auto",
        children: [child],
      };
    }
  }
  d.children = list;
  return d;
}

function joined(list) {
  let text = "";
  for (let i = 0; i < list.length; i++) text += String(list[i]);
  return text;
}

// Copies the props into the element, a `style` object's members after them, and answers
// whether it could: a member named "__proto__" cannot be copied by assignment into the
// element, since assigning it sets the prototype of the copy instead of a member.
function copyProps(props, out) {
  const style = props.style;
  const styleObject = style !== null && typeof style === "object";
  const keys = keysOf(props);
  for (let i = 0; i < keys.length; i++) {
    const name = keys[i];
    // The element's `type` member stays the type.
    if (name === "type" || (name === "style" && styleObject)) continue;
    if (name === "__proto__") return false;
    out[name] = props[name];
  }
  if (styleObject) {
    const styleKeys = keysOf(style);
    for (let i = 0; i < styleKeys.length; i++) {
      const name = styleKeys[i];
      if (name === "type") continue;
      if (name === "__proto__") return false;
      out[name] = style[name];
    }
  }
  return true;
}

// The props copied into a plain object by assignment, a `style` object's members after them.
function assignedCopy(props) {
  const p = {};
  const style = props.style;
  const styleObject = style !== null && typeof style === "object";
  const keys = keysOf(props);
  for (let i = 0; i < keys.length; i++) {
    if (keys[i] === "style" && styleObject) continue;
    p[keys[i]] = props[keys[i]];
  }
  if (styleObject) {
    const styleKeys = keysOf(style);
    for (let i = 0; i < styleKeys.length; i++) p[styleKeys[i]] = style[styleKeys[i]];
  }
  return p;
}

// The element factory: a component's result, or one element of a string type. The element
// is made in one copy of the props, `type` first. Props that hold a "__proto__" member are
// first copied by assignment, as `p`, which the rules below read while they write the
// element made from it.
export function hScript(type, props, ...children) {
  if (typeof type === "function") {
    const copy = isSet(props) ? { ...props } : {};
    copy.children = flatten(children);
    return type(copy);
  }
  const out = { type };
  if (isSet(props) && !copyProps(props, out)) return hAssigned(type, props, children);
  return made(type, out, out, children);
}

// `h` for props that hold a "__proto__" member.
function hAssigned(type, props, children) {
  const p = assignedCopy(props);
  const out = { type, ...p };
  if (out.type !== type) out.type = type;
  return made(type, out, p, children);
}

// The element `out` of the props `p` with its children.
function made(type, out, p, children) {
  // The rest parameter is a new array of our own: kept as it is when it is already flat.
  const kids = children.length > 0 && needsFlattening(children) ? flatten(children) : children;
  // The container types first: they are most of a tree, and none is textual or a button.
  const childrenProp = CHILDREN[type];
  if (childrenProp !== undefined) {
    if (type === "column" || type === "row") {
      return layoutDivScript(type, p, kids.length > 0 ? kids : undefined);
    }
    if (kids.length > 0) {
      const own = p[childrenProp];
      if (own === undefined || own === null) {
        out[childrenProp] = kids;
      } else {
        const list = flatten(own);
        for (let i = 0; i < kids.length; i++) list.push(kids[i]);
        out[childrenProp] = list;
      }
    }
    return out;
  }
  if (TEXTUAL.has(type)) {
    if (kids.length > 0 && !isSet(p.text)) out.text = joined(kids);
    delete out.children;
    return out;
  }
  if (type === "button" && kids.length > 0 && !isSet(p.label)) {
    let objects = false;
    for (let i = 0; i < kids.length; i++) if (typeof kids[i] === "object") objects = true;
    if (!objects) out.label = joined(kids);
  }
  return out;
}

const natives = viewElements([
  hScript, hAssigned, layoutDivScript, keysOf, isArray, String, joined, (a, b) => a + b,
  HOVER, SHOW_ON_HOVER, HIDE_ON_HOVER, BORDER,
]);
export const h = natives[0];
export const layoutDiv = natives[1];
// uiConstructor(shape, type, extra, name, length, script): a native `ui` constructor (views/ui.js).
export const uiConstructor = natives[2];
