// Tool renderers and the tool views they draw: list forms, matching, the render requests and
// their keys, and the mirror of every plugin's renderers.
import { eq, ok, throws } from "./support/assert.js";

function load(activate) {
  let api;
  host.load((given) => {
    api = given;
    if (activate !== undefined) activate(given);
  });
  host.take();
  host.changed.length = 0;
  return api;
}

let nextId = 100;
function draw(key, call) {
  const id = nextId++;
  host.message({ jsonrpc: "2.0", id, method: "ui/tool_render", params: { key, call } });
  const answer = host.take().find((m) => m.id === id);
  return answer.error !== undefined ? answer.error : answer.result.view;
}

const patchOf = (id) => {
  const text = host.glue.render(id, true);
  return text === "" || text === undefined ? text : JSON.parse(text);
};

const pushRenderers = (renderers) =>
  host.message({ jsonrpc: "2.0", method: "ui/tool_renderer_registry", params: { renderers } });

test("renderers list in registration order, and toolRenderers gives this plugin's own before a push", () => {
  const api = load((api) => {
    api.toolRenderer({ render() {} });
    api.toolRenderer({ name: "grep", render() {} });
    api.toolRenderer({ kind: "edit", render() {} });
  });
  eq(JSON.parse(host.glue.list("tool_renderers")), [
    { name: null, kind: null },
    { name: "grep", kind: null },
    { name: null, kind: "edit" },
  ]);
  eq(api.toolRenderers(), [
    { plugin: "demo", name: null, kind: null },
    { plugin: "demo", name: "grep", kind: null },
    { plugin: "demo", name: null, kind: "edit" },
  ]);
  pushRenderers([{ plugin: "other", name: "ls", kind: null }]);
  const copy = api.toolRenderers();
  copy[0].name = "x";
  eq(api.toolRenderers(), [{ plugin: "other", name: "ls", kind: null }], "the mirror, copied");
  eq(api.toolRenderer({ render() {} }), undefined, "a registration returns nothing");
  throws(() => api.toolRenderer(null), { name: "TypeError", message: "a tool renderer needs render(call)" });
  eq(JSON.parse(host.glue.list("tool_renderers")).length, 4, "the refused one is not listed");
});

test("renderTool: a tool_view element when a listed renderer matches the call, else null", () => {
  const api = load((api) => api.toolRenderer({ name: "grep", render() {} }));
  const cases = [
    // [mirror pushed or undefined, call, element or null]
    [undefined, { id: 7, name: "grep" }, { type: "tool_view", call: { id: 7, name: "grep" }, id: "7" }],
    [undefined, { id: "c", name: "ls" }, null],
    [undefined, { name: "grep" }, { type: "tool_view", call: { name: "grep" }, id: "" }],
    [undefined, null, null],
    [[{ plugin: "o", name: null, kind: "edit" }], { id: "e", kind: "edit" }, { type: "tool_view", call: { id: "e", kind: "edit" }, id: "e" }],
    [[{ plugin: "o", name: null, kind: "edit" }], { id: "g", name: "grep" }, null],
    [[{ plugin: "o", name: null, kind: null }], { id: "n", name: null, kind: null }, null],
  ];
  for (const [mirror, call, element] of cases) {
    if (mirror !== undefined) pushRenderers(mirror);
    eq(api.renderTool(call), element, JSON.stringify([mirror, call]));
  }
});

test("ui/tool_render: the first matching renderer draws, one key keeps one view id", () => {
  const drawn = [];
  const api = load((api) => {
    api.slot("panel", () => null);
    api.toolRenderer({ kind: "search", render: (...args) => { drawn.push(["kind", args]); return { type: "text", text: `kind ${args[0].name}` }; } });
    api.toolRenderer({ name: "grep", render: (call) => { drawn.push(["name", call.name]); return { type: "text", text: "name" }; } });
  });
  const call = { id: "c1", name: "grep", kind: "search" };
  host.dirty.clear();
  const id = draw("k1", call);
  eq(id, 2, "the tool view takes the next id of the views' counter");
  eq([...host.dirty], [2]);
  eq(patchOf(2).ops, [{ op: "create", id: 1, type: "text", props: { text: "kind grep" } }, { op: "root", id: 1 }]);
  eq(drawn, [["kind", [call]]], "the renderer gets the call alone");
  eq(draw("k1", { id: "c1", name: "grep", kind: "search", status: "done" }), 2, "the same key, the same view");
  eq(patchOf(2), "", "nothing changed");
  eq(draw("k2", { id: "c2", name: "grep" }), 3);
  eq(patchOf(3).ops[0].props, { text: "name" });
  eq(draw("k2", { id: "c3", name: "cat" }), null, "no renderer matches");
  ok(host.glue.render(3, true) === "", "the kept tool view is left as it is");
  host.message({ jsonrpc: "2.0", method: "ui/tool_release", params: { key: "k1" } });
  eq(host.glue.render(2, true), undefined, "released");
  eq(draw("k1", call), 4, "after the release the key makes a new view");
  eq(api.slot("panel", () => null).id, 5, "and views go on counting after it");
  eq(JSON.parse(host.glue.list("views")).map((v) => v.id), [1, 5], "tool views are not listed");
});

test("a tool view renders, takes clicks and is re-rendered only by its own causes", () => {
  let clicks = 0;
  load((api) =>
    api.toolRenderer({ name: "run", render: (call) => ({ type: "button", label: `${call.name} ${clicks}`, onClick: () => clicks++ }) }),
  );
  const id = draw("k", { name: "run" });
  eq(patchOf(id).ops, [{ op: "create", id: 1, type: "button", props: { label: "run 0", onClick: true } }, { op: "root", id: 1 }]);
  host.message({ jsonrpc: "2.0", id: 1, method: "ui/event", params: { view: id, node: 1, event: "onClick", seq: 1 } });
  eq([host.take()[0].result, clicks], [{ handled: true }, 1]);
  host.dirty.clear();
  host.glue.appState('{"x":1}');
  host.message({ jsonrpc: "2.0", method: "host/event", params: { event: "build" } });
  eq([...host.dirty], [], "app states and host events leave it alone");
  host.message({ jsonrpc: "2.0", method: "ui/resync", params: { view: id } });
  eq([...host.dirty], [id]);
  eq(patchOf(id).reset, true);
});

test("a renderer that throws draws its error in place; the others keep drawing", () => {
  load((api) => {
    api.toolRenderer({ name: "bad", render: () => { throw new Error("cannot draw"); } });
    api.toolRenderer({ name: "good", render: () => ({ type: "text", text: "fine" }) });
  });
  const bad = draw("a", { name: "bad" });
  const good = draw("b", { name: "good" });
  eq(patchOf(bad).ops, [{ op: "create", id: 1, type: "empty", props: { text: "demo: cannot draw" } }, { op: "root", id: 1 }]);
  eq(host.take().map((m) => m.params.message.split("\n")[0]), [`rendering view ${bad} failed: Error: cannot draw`]);
  eq(patchOf(good).ops[0].props, { text: "fine" });
});

test("a render request without a key is refused; one without a call object draws nothing", () => {
  load((api) => api.toolRenderer({ name: "x", render: () => null }));
  eq(draw(undefined, { name: "x" }), { code: -32603, message: "a tool render request needs a key" });
  eq(draw("k", "x"), null);
  eq(draw("k", null), null);
});

test("unload forgets every tool view; the next load counts on", () => {
  load((api) => api.toolRenderer({ name: "x", render: () => null }));
  const id = draw("k", { name: "x" });
  host.glue.unload(true);
  eq(host.glue.render(id, true), undefined);
  load((api) => api.toolRenderer({ name: "x", render: () => null }));
  eq(draw("k", { name: "x" }), id + 1);
});

test("a tool view drawn inside a reload's window is rendered again at the release", () => {
  load((api) => api.toolRenderer({ name: "x", render: () => ({ type: "text", text: "x" }) }));
  const before = draw("a", { name: "x" });
  eq(patchOf(before).ops[0].op, "create");
  host.glue.unload(true);
  load((api) => api.toolRenderer({ name: "x", render: () => ({ type: "text", text: "x" }) }));
  const inside = draw("b", { name: "x" });
  const committed = draw("c", { name: "x" });
  eq(host.glue.render(inside, false), "", "nothing is sent inside the window");
  eq(patchOf(committed).ops[0].op, "create");
  host.dirty.clear();
  host.glue.release();
  eq([...host.dirty], [inside], "only the held tool view");
  eq(patchOf(inside).ops[0], { op: "create", id: 1, type: "text", props: { text: "x" } });
  host.dirty.clear();
  host.glue.release();
  eq([...host.dirty], [], "once");
});
