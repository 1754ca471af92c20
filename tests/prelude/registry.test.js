// @prelude sources
// What the glue does with the plugin's registrations: lists, view marking, reservations and
// the unload's teardown. Runs on the prelude's own modules to see and seed its registry.
import { eq, ok } from "./support/assert.js";
import { registry, self, life } from "../../src/prelude/state.js";
import { stateOf } from "../../src/prelude/features/runtime.js";

function view(id, fields = {}) {
  const record = {
    id,
    slot: "panel",
    key: `key:${id}`,
    render: () => null,
    state: { n: id },
    retained: null,
    on: [],
    order: 0,
    ...fields,
  };
  registry.views.set(id, record);
  return record;
}

function markedBy(fn) {
  host.dirty.clear();
  fn();
  return [...host.dirty].sort((a, b) => a - b);
}

test("configure sets self from the text, with defaults for odd members", () => {
  host.glue.configure(
    JSON.stringify({
      plugin: "p",
      id: "org.p",
      grants: ["fs.read:/tmp", "net", "process.any:x:y"],
      viewBase: 1000,
      dataDir: 5,
      commands: "nope",
      settings: [1],
    }),
  );
  eq(self.plugin, "p");
  eq([...self.permissions], ["fs.read", "net", "process.any"]);
  eq([self.dataDir, self.commands, self.settings], [null, null, {}]);
  host.glue.configure('{"plugin":"p","viewBase":10,"dataDir":"/d","commands":["a"],"settings":{"k":1}}');
  eq([self.dataDir, [...self.commands], self.settings, self.grants], ["/d", ["a"], { k: 1 }, []]);
});

test("list of views sorts by order then id, with null for absent title and flyout", () => {
  view(5, { order: 2, title: "Five", on: ["agent"] });
  view(3, { order: 2 });
  view(9, { order: -1, flyout: { width: 200, align: "top" } });
  eq(JSON.parse(host.glue.list("views")), [
    { id: 9, slot: "panel", on: [], order: -1, title: null, flyout: { width: 200, align: "top" } },
    { id: 3, slot: "panel", on: [], order: 2, title: null, flyout: null },
    { id: 5, slot: "panel", on: ["agent"], order: 2, title: "Five", flyout: null },
  ]);
});

test("lists of the other kinds, in registration order with their defaults", () => {
  stateOf("commands").commands.set("b", { id: "b", run() {} });
  stateOf("commands").commands.set("a", { id: "a", title: "Alpha", keybinding: "x", run() {} });
  stateOf("slash").slash.set("s", { name: "s", run() {} });
  stateOf("slash").slash.set("t", { name: "t", description: "T", inputHint: "<x>", run() {} });
  stateOf("tool_renderers").renderers.push({ render() {} }, { name: "n", kind: "k", render() {} });
  stateOf("mentions").mentions.push({ id: "m", token: "@m", label: "M" });
  stateOf("palette").modes.set("p", { id: "p", search() {}, run() {} });
  stateOf("palette").modes.set("q", { id: "q", prefix: ">", title: "Q", search() {}, run() {} });
  const cases = [
    ["commands", [{ id: "b", title: "b" }, { id: "a", title: "Alpha" }]],
    ["slash", [
      { name: "s", description: "", inputHint: null },
      { name: "t", description: "T", inputHint: "<x>" },
    ]],
    ["tool_renderers", [{ name: null, kind: null }, { name: "n", kind: "k" }]],
    ["mentions", [{ id: "m", token: "@m", label: "M" }]],
    ["palette", [{ id: "p", prefix: null, title: null }, { id: "q", prefix: ">", title: "Q" }]],
  ];
  for (const [kind, expected] of cases) eq(JSON.parse(host.glue.list(kind)), expected, kind);
});

test("host events mark views by their on lists", () => {
  host.glue.configure('{"plugin":"me"}');
  view(1, { on: [] });
  view(2, { on: ["agent"] });
  view(3, { on: ["*"] });
  view(4, { on: ["chat"] });
  view(5, { on: ["app_state"] });
  const event = (params) => () =>
    host.message({ jsonrpc: "2.0", method: "host/event", params });
  const cases = [
    [{ event: "agent" }, [2, 3]],
    [{ event: "chat" }, [1, 3, 4]],
    [{ event: "other" }, [1, 3]],
    [{ event: "plugin_changed", name: "me" }, [1, 2, 3, 4, 5]],
    [{ event: "plugin_changed", name: "someone" }, [1, 3]],
  ];
  for (const [params, expected] of cases) eq(markedBy(event(params)), expected, params.event);
});

test("the app state marks views with empty, app_state or * lists, even when unchanged", () => {
  view(1, { on: [] });
  view(2, { on: ["app_state"] });
  view(3, { on: ["*"] });
  view(4, { on: ["agent"] });
  eq(markedBy(() => host.glue.appState('{"a":1}')), [1, 2, 3]);
  eq(markedBy(() => host.glue.appState('{"a":1}')), [1, 2, 3]);
});

test("release empties the reservations and marks every view", () => {
  view(1, { on: ["agent"] });
  view(2);
  registry.reserved = [{ id: 7 }];
  eq(markedBy(() => host.glue.release()), [1, 2]);
  eq(registry.reserved, []);
});

test("ui/resync drops the retained tree of a view or tool view and marks it", () => {
  const plain = view(4, { retained: { root: {}, nextId: 2, handlers: new Map() } });
  const tool = { id: 8, key: "k", state: {}, retained: { root: {} }, call: {}, render() {} };
  registry.toolViews.set("k", tool);
  const resync = (id) => () => host.message({ jsonrpc: "2.0", method: "ui/resync", params: { view: id } });
  eq(markedBy(resync(4)), [4]);
  eq(markedBy(resync(8)), [8]);
  eq(markedBy(resync(99)), []);
  eq([plain.retained, tool.retained], [null, null]);
});

test("an unload that reloads reserves the views without their handlers", () => {
  const handlers = new Map([["1:onClick", () => {}]]);
  const kept = view(3, { retained: { root: { id: 1 }, nextId: 2, handlers } });
  view(4);
  host.glue.unload(true);
  eq(registry.views.size, 0);
  eq(registry.reserved.map((r) => [r.id, r.slot, r.key, r.state]), [
    [3, "panel", "key:3", { n: 3 }],
    [4, "panel", "key:4", { n: 4 }],
  ]);
  ok(registry.reserved[0].retained === kept.retained, "the retained tree stays");
  eq(kept.retained.handlers.size, 0, "the old handlers go");
  host.glue.unload(false);
  eq(registry.reserved, [], "an unload for good reserves nothing");
});

test("unload clears every registration and leaves counters and calls alone", () => {
  view(1);
  stateOf("commands").commands.set("c", {});
  stateOf("tools").tools.set("t", {});
  stateOf("hooks").tool_call.push(() => {});
  stateOf("agents").agents.set("a", {});
  stateOf("services").provided.set("s", {});
  registry.pendingHost.set(40, { resolve() {}, reject() {} });
  registry.nextRpc = 41;
  life.subscribed = true;
  host.glue.unload(false);
  eq(
    [registry.views.size, stateOf("commands").commands.size, stateOf("tools").tools.size,
      stateOf("agents").agents.size, stateOf("services").provided.size, stateOf("hooks").tool_call.length],
    [0, 0, 0, 0, 0, 0],
  );
  eq([registry.pendingHost.size, registry.nextRpc], [1, 41]);
  eq([life.unloads, life.subscribed], [1, false]);
  eq(host.changed, [], "unload reports no registration change");
});

test("ui/tool_release forgets the tool view of that key only", () => {
  registry.toolViews.set("a", { id: 5, key: "a" });
  registry.toolViews.set("b", { id: 6, key: "b" });
  const release = (key) => host.message({ jsonrpc: "2.0", method: "ui/tool_release", params: { key } });
  eq(release("a"), 0);
  release("missing");
  eq([...registry.toolViews.keys()], ["b"]);
  eq(host.glue.render(5, true), undefined, "a released tool view is gone");
});
