// Elements from the module `quorvalent`: `h`, `html` and the `ui` constructors, with the old
// container conversion.
import { eq, ok } from "./support/assert.js";
import { ui, h, html } from "quorvalent";

test("the module exports ui, h and html, and the api carries the same ui", () => {
  let api;
  host.load((given) => {
    api = given;
  });
  ok(api.ui === ui && ui.h === h && ui.html === html, "one ui object");
  eq(typeof api.slot, "function");
});

test("h calls a component once with a copy of the props and flat children", () => {
  const calls = [];
  const props = { a: 1 };
  const result = { any: "thing" };
  const component = (given) => {
    calls.push(given);
    return result;
  };
  ok(h(component, props, "x", [null, ["y", false]], 3) === result, "the result is returned unchanged");
  eq(calls, [{ a: 1, children: ["x", "y", 3] }]);
  ok(calls[0] !== props && !("children" in props), "the props are copied");
  eq(h(component, null), result);
  eq(calls[1], { children: [] });
});

test("h by type: texts, buttons, styles, container children and dropped children", () => {
  const child = { type: "spacer" };
  const cases = [
    ["text children joined", h("text", null, "a", 1, null, ["b"]), { type: "text", text: "a1b" }],
    ["a given text kept, children dropped", h("text", { text: "own", children: ["z"] }, "ignored"), { type: "text", text: "own" }],
    ["a button's string child is its label", h("button", null, "Go"), { type: "button", label: "Go" }],
    ["a button's element child is dropped", h("button", { onClick: 1 }, child), { type: "button", onClick: 1 }],
    ["a style object overrides props", h("div", { padding: 4, style: { padding: 8, gap: 2 } }), { type: "div", padding: 8, gap: 2 }],
    ["a string style stays a prop", h("text", { style: "muted" }, "m"), { type: "text", style: "muted", text: "m" }],
    ["own children first", h("div", { children: child }, { type: "divider" }),
      { type: "div", children: [child, { type: "divider" }] }],
    ["a string child of a div stays a string", h("div", null, "s"), { type: "div", children: ["s"] }],
    ["a scroller's children are its items", h("scroller", null, "i"), { type: "scroller", items: ["i"] }],
    ["children of a leaf type are dropped", h("icon", { name: "x" }, child), { type: "icon", name: "x" }],
    ["a row", h("row", { gap: "none" }, "r"), {
      type: "div", display: "flex", flexDirection: "row", alignItems: "center", padding: "small",
      children: [{ type: "text", text: "r", style: "body" }],
    }],
  ];
  for (const [name, actual, expected] of cases) eq(actual, expected, name);
});

test("h copies props by assignment, so an own __proto__ member of props or style is no member", () => {
  const text = h("text", JSON.parse('{"__proto__": {"text": "inherited"}, "a": 1}'), "child");
  eq(Object.keys(text), ["type", "a"]);
  ok(Object.getPrototypeOf(text) === Object.prototype && text.text === undefined, "a plain element");
  const styled = h("div", JSON.parse('{"style": {"__proto__": {"gap": 1}, "padding": 2}}'), "x");
  eq(Object.keys(styled), ["type", "padding", "children"]);
  ok(Object.getPrototypeOf(styled) === Object.prototype && styled.gap === undefined, "a plain div");
});

test("html builds with h, caches per template, and yields a list for several top-level elements", () => {
  const draw = (n) => html`<div padding=${8}><text>Title</text><text>${n}</text></div>`;
  const first = draw(1);
  const second = draw(2);
  eq(first, { type: "div", padding: 8, children: [{ type: "text", text: "Title" }, { type: "text", text: "1" }] });
  ok(first.children[0] === second.children[0], "static parts are the same objects");
  eq(second.children[1].text, "2");
  eq(html`<spacer /><divider />`, [{ type: "spacer" }, { type: "divider" }]);
});

test("the old container conversion, step by step", () => {
  const click = () => {};
  const base = (kind) => ({ type: "div", display: "flex", flexDirection: kind, ...(kind === "row" ? { alignItems: "center" } : {}) });
  const cases = [
    ["a bare row", ui.row(), { ...base("row"), gap: "small", padding: "small", children: [] }],
    ["no gap or padding", ui.column({ gap: "none", padding: "none" }), { ...base("column"), children: [] }],
    ["width then center", ui.column({ width: 200, center: true, padding: "none", gap: "none" }),
      { ...base("column"), width: "100%", flexShrink: 0, marginX: "auto", children: [] }],
    ["a plain cursor", ui.column({ onClick: click, plainCursor: true, padding: "none", gap: "none" }),
      { ...base("column"), onClick: click, group: "hover", children: [] }],
    ["a clickable row", ui.row({ onPress: click, gap: 2, padding: "none" }),
      { ...base("row"), onPress: click, gap: 2, group: "hover", cursor: "pointer", children: [] }],
    ["a tint without a tone", ui.column({ surface: "tint", gap: "none", padding: "none" }),
      { ...base("column"), background: "mutedForeground", children: [] }],
    ["a tint of an unknown tone", ui.column({ surface: "tint", tone: "odd", gap: "none", padding: "none" }),
      { ...base("column"), children: [] }],
    ["a danger border", ui.column({ bordered: true, tone: "danger", gap: "none", padding: "none" }),
      { ...base("column"), border: { width: 1, color: "danger/35" }, children: [] }],
    ["an unknown tone's border", ui.column({ bordered: true, tone: "odd", gap: "none", padding: "none" }),
      { ...base("column"), border: { width: 1, color: "odd/35" }, children: [] }],
    ["paddings and the rest", ui.row({ paddingX: "none", paddingY: 3, fill: true, radius: 2, rounded: true, wrap: true, scroll: true, stopClick: true, id: "x", hover: true, gap: "none", padding: "none" }), {
      ...base("row"), id: "x", paddingX: 0, paddingY: 3, flexGrow: 1, flexShrink: 1, flexBasis: "0%", minWidth: 0, minHeight: 0,
      hover: { background: "hover" }, group: "hover", borderRadius: 2, flexWrap: "wrap", overflowY: "scroll", stopPropagation: true, children: [],
    }],
    ["float end", ui.row({ floatEnd: true, align: "start", justify: "between", gap: "none", padding: "none" }), {
      ...base("row"), alignItems: "center", justifyContent: "between", position: "absolute", top: 0, bottom: 0, right: 4, children: [],
    }],
    ["hover groups", ui.column({ revealOnHover: true, hideOnHover: true, gap: "none", padding: "none" }),
      { ...base("column"), visibility: "hidden", groupHover: { group: "hover", visibility: "hidden" }, children: [] }],
  ];
  for (const [name, actual, expected] of cases) eq(actual, expected, name);
  ok(ui.row({ hover: true }).hover === ui.column({ hover: true }).hover, "the hover object is shared");
  ok(ui.row({ bordered: true }).border === ui.row({ bordered: true }).border, "the default border is shared");
});

test("old container children: texts with body style, stacked and sideways wrappers", () => {
  eq(ui.column({ gap: "none", padding: "none" }, ["s", 2]).children, [
    { type: "text", text: "s", style: "body" },
    { type: "text", text: "2", style: "body" },
  ]);
  const stacked = ui.column({ stack: true, children: [{ type: "spacer", key: "k" }] });
  eq(stacked.position, "relative");
  eq(stacked.children, [{
    type: "div", key: "k", position: "absolute", top: 0, right: 0, bottom: 0, left: 0, display: "flex",
    alignItems: "center", justifyContent: "center", children: [{ type: "spacer", key: "k" }],
  }]);
  eq(ui.row({ scrollX: true }, [{ type: "spacer", id: "i" }]).children, [{
    type: "div", key: "#i", flexGrow: 0, flexShrink: 0, flexBasis: "auto", children: [{ type: "spacer", id: "i" }],
  }]);
});

test("ui constructors make the elements of their table", () => {
  const saved = () => {};
  const cases = [
    [ui.text(null), { type: "text", text: "", style: "body" }],
    [ui.text(5, { style: "muted", id: "t" }), { type: "text", text: "5", style: "muted", id: "t" }],
    [ui.heading("H"), { type: "text", text: "H", style: "heading" }],
    [ui.muted(undefined), { type: "text", text: "", style: "muted" }],
    [ui.markdown("**m**", { id: 1 }), { type: "markdown", text: "**m**", id: 1 }],
    [ui.code(1, "js"), { type: "code", text: "1", language: "js" }],
    [ui.diff({ old: "a", new: "b" }), { type: "diff", old: "a", new: "b" }],
    [ui.diff(null, "p"), { type: "diff", diff: "", path: "p" }],
    [ui.icon("gear", { size: 3 }), { type: "icon", name: "gear", size: 3 }],
    [ui.badge(2, "info"), { type: "badge", text: "2", variant: "info" }],
    [ui.list({ id: "l", items: [null, { label: "a", hint: null, actions: [{ id: "x", icon: undefined }] }, 0, { label: "b" }] }),
      { type: "list", id: "l", items: [{ label: "a", actions: [{ id: "x" }] }, { label: "b", actions: [] }] }],
    [ui.list(), { type: "list", items: [] }],
    [ui.card({ title: "c" }, "x"), { type: "card", title: "c", children: [{ type: "text", text: "x", style: "body" }] }],
    [ui.panel({ children: ["p"] }), { type: "panel", children: [{ type: "text", text: "p", style: "body" }] }],
    [ui.slot("s", ["x"]), { type: "slot", name: "s", children: [{ type: "text", text: "x", style: "body" }] }],
    [ui.divider(), { type: "divider" }],
    [ui.empty(null), { type: "empty", text: "" }],
    [ui.scroller({ followEnd: true }, ["i"]), { type: "scroller", followEnd: true, items: [{ type: "text", text: "i", style: "body" }] }],
    [ui.tree({ items: [{ label: "r", x: null, children: [{ label: "c" }] }] }),
      { type: "tree", items: [{ label: "r", children: [{ label: "c", children: [] }] }] }],
    [ui.pluginPanel({ id: "p" }), { type: "plugin_panel", id: "p" }],
    [ui.securityCard({ kind: "approval", id: "a", chatId: "c", extra: 1 }), { type: "security_card", kind: "approval", id: "a", chatId: "c" }],
    [ui.secretInput({ id: 3, plugin: "p", setting: "key", extra: 1, onSaved: saved }),
      { type: "secret_input", id: "3", plugin: "p", setting: "key", placeholder: undefined, onSaved: saved }],
    [ui.toolView({ call: { id: 7 } }), { type: "tool_view", call: { id: 7 }, id: "7" }],
    [ui.toolView({}), { type: "tool_view", call: undefined, id: "" }],
    [ui.div({ padding: 4, children: ["own"] }), { type: "div", padding: 4, children: ["own"] }],
    [ui.div({ padding: 4, children: ["own"] }, ["given"]), { type: "div", padding: 4, children: ["given"] }],
  ];
  for (const [actual, expected] of cases) eq(actual, expected, expected.type);
  for (const name of ["canvas", "image", "button", "input", "checkbox", "switch", "select", "combobox", "tabs", "progress", "view", "editor", "terminal"]) {
    eq(ui[name]({ id: "x" }), { type: name, id: "x" }, name);
  }
  for (const name of ["collapsible", "item", "setting", "callout", "popover", "overlay", "split"]) {
    eq(ui[name]({ open: true }), { type: name, open: true, children: [] }, name);
  }
});
