// The `ui` object: one constructor per node type, plus `h` and `html`.
import htm from "htm";
import { h, clean, legacyChildren, layoutDiv, uiConstructor as made } from "./elements.js";

// htm's tagged template bound to `h`; htm keeps the parse of each template per factory and
// hands the same elements again for a template's static parts.
export const html = htm.bind(h);

function isSet(value) {
  return value !== undefined && value !== null;
}

function textOf(value) {
  if (typeof value === "string") return value;
  return isSet(value) ? String(value) : "";
}

// The shapes of the constructors made natively (view_elements_native.cpp), each with its
// script version, which the native takes for props that are no ordinary object.
const BARE = 0;
const SPREAD = 1;
const NAMED_SPREAD = 2;
const TEXT_SPREAD = 3;
const TEXT_STYLED = 4;
const TEXT_MEMBER = 5;
const TEXT_ONLY = 6;
const TEXT_BODY = 7;

function plain(type) {
  return made(SPREAD, type, undefined, "", 1, (p) => ({ type, ...p }));
}

function bare(type, name) {
  return made(BARE, type, undefined, name, 0, () => ({ type }));
}

function styledText(style, name) {
  return made(TEXT_STYLED, "text", style, name, 1, (text) => ({ type: "text", text: textOf(text), style }));
}

function textWith(type, member, name) {
  return made(TEXT_MEMBER, type, member, name, 2, (text, value) => ({ type, text: textOf(text), [member]: value }));
}

function nested(type) {
  return (p, children) => {
    const element = { type, ...p };
    element.children = legacyChildren(isSet(children) ? children : p?.children);
    return element;
  };
}

function withActions(item) {
  const out = clean(item);
  const actions = isSet(out.actions) ? out.actions : [];
  out.actions = actions.map(clean);
  return out;
}

function treeItems(items) {
  if (!isSet(items)) return [];
  return items.map((item) => {
    const out = clean(item);
    out.children = treeItems(out.children);
    return out;
  });
}

export const ui = {
  div(p, children) {
    const props = {};
    if (isSet(p)) {
      for (const name of Object.keys(p)) if (name !== "children") props[name] = p[name];
    }
    return h("div", props, isSet(children) ? children : p?.children);
  },
  canvas: plain("canvas"),
  h,
  html,
  column: (p, children) => layoutDiv("column", p, children),
  row: (p, children) => layoutDiv("row", p, children),
  text: made(TEXT_BODY, "text", undefined, "text", 2, (text, p) => {
    const element = { type: "text", text: textOf(text), ...p };
    element.style = isSet(p?.style) ? p.style : "body";
    return element;
  }),
  heading: styledText("heading", "heading"),
  muted: styledText("muted", "muted"),
  markdown: made(TEXT_SPREAD, "markdown", undefined, "markdown", 2, (text, p) => ({
    type: "markdown",
    text: textOf(text),
    ...p,
  })),
  code: textWith("code", "language", "code"),
  diff(diff, path) {
    if (diff !== null && typeof diff === "object") return { type: "diff", ...diff };
    return { type: "diff", diff: textOf(diff), path };
  },
  icon: made(NAMED_SPREAD, "icon", undefined, "icon", 2, (name, p) => ({ type: "icon", name, ...p })),
  image: plain("image"),
  button: plain("button"),
  input: plain("input"),
  checkbox: plain("checkbox"),
  switch: plain("switch"),
  select: plain("select"),
  combobox: plain("combobox"),
  badge: textWith("badge", "variant", "badge"),
  list(p) {
    const element = { type: "list", ...p };
    const items = isSet(p?.items) ? p.items : [];
    element.items = items.filter(Boolean).map(withActions);
    return element;
  },
  tabs: plain("tabs"),
  collapsible: nested("collapsible"),
  item: nested("item"),
  card: nested("card"),
  panel: nested("panel"),
  slot: (name, children) => ({ type: "slot", name, children: legacyChildren(children) }),
  setting: nested("setting"),
  callout: nested("callout"),
  progress: plain("progress"),
  view: plain("view"),
  popover: nested("popover"),
  overlay: nested("overlay"),
  split: nested("split"),
  divider: bare("divider", "divider"),
  spacer: bare("spacer", "spacer"),
  spinner: bare("spinner", "spinner"),
  empty: made(TEXT_ONLY, "empty", undefined, "empty", 1, (text) => ({ type: "empty", text: textOf(text) })),
  scroller(p, items) {
    const element = { type: "scroller", ...p };
    element.items = legacyChildren(isSet(items) ? items : p?.items);
    return element;
  },
  tree(p) {
    const element = { type: "tree", ...p };
    element.items = treeItems(p?.items);
    return element;
  },
  editor: plain("editor"),
  pluginPanel: plain("plugin_panel"),
  terminal: plain("terminal"),
  securityCard: (p) => ({ type: "security_card", kind: p?.kind, id: p?.id, chatId: p?.chatId }),
  secretInput: (p) => ({
    type: "secret_input",
    id: isSet(p?.id) ? String(p.id) : "",
    plugin: p?.plugin,
    setting: p?.setting,
    placeholder: p?.placeholder,
    onSaved: p?.onSaved,
  }),
  toolView(p) {
    const call = p?.call;
    const id = isSet(p?.id) ? p.id : isSet(call?.id) ? call.id : "";
    return { type: "tool_view", call, id: String(id) };
  },
};
