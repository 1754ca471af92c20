// The `ui` object: one constructor per node type, plus `h` and `html`.
import htm from "htm";
import { h, clean, legacyChildren, layoutDiv } from "./elements.js";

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

function plain(type) {
  return (p) => ({ type, ...p });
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
  text(text, p) {
    const element = { type: "text", text: textOf(text), ...p };
    element.style = isSet(p?.style) ? p.style : "body";
    return element;
  },
  heading: (text) => ({ type: "text", text: textOf(text), style: "heading" }),
  muted: (text) => ({ type: "text", text: textOf(text), style: "muted" }),
  markdown: (text, p) => ({ type: "markdown", text: textOf(text), ...p }),
  code: (text, language) => ({ type: "code", text: textOf(text), language }),
  diff(diff, path) {
    if (diff !== null && typeof diff === "object") return { type: "diff", ...diff };
    return { type: "diff", diff: textOf(diff), path };
  },
  icon: (name, p) => ({ type: "icon", name, ...p }),
  image: plain("image"),
  button: plain("button"),
  input: plain("input"),
  checkbox: plain("checkbox"),
  switch: plain("switch"),
  select: plain("select"),
  combobox: plain("combobox"),
  badge: (text, variant) => ({ type: "badge", text: textOf(text), variant }),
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
  divider: () => ({ type: "divider" }),
  spacer: () => ({ type: "spacer" }),
  spinner: () => ({ type: "spinner" }),
  empty: (text) => ({ type: "empty", text: textOf(text) }),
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
