// @prelude sources
// Views through the glue: registration by slot and key, rendering with errors drawn in place,
// events and `seen`, what marks which views dirty, reloads and tool views.
import { eq, ok } from "./support/assert.js";
import { registry } from "../../src/prelude/state.js";
import { useToolView } from "../../src/prelude/views/registration.js";
import { lastEvent } from "../../src/prelude/views/patch.js";

function load(activate) {
  let api;
  host.load((given) => {
    api = given;
    return activate(given);
  });
  host.take();
  return api;
}

const patchOf = (id) => {
  const text = host.glue.render(id, true);
  return text === "" || text === undefined ? text : JSON.parse(text);
};

function marked(fn) {
  host.dirty.clear();
  fn();
  return [...host.dirty].sort((a, b) => a - b);
}

const event = (view, node, name, seq, payload) =>
  host.message({ jsonrpc: "2.0", id: 50 + seq, method: "ui/event", params: { view, node, event: name, payload, seq } });

test("keys by slot: keyless views count their places, keyed views do not", () => {
  load((api) => {
    api.slot("panel", () => null);
    api.slot("panel", () => null, { key: 4 });
    api.slot("panel", () => null);
    api.slot("rail", () => null);
  });
  eq([...registry.views.values()].map((v) => [v.id, v.slot, v.key]), [
    [1, "panel", "#0"],
    [2, "panel", "key:4"],
    [3, "panel", "#1"],
    [4, "rail", "#0"],
  ]);
  eq(host.changed, ["views", "views", "views", "views"]);
  eq([...host.dirty], [1, 2, 3, 4], "each registration marks its view");
});

test("a counter: first patch, an event that runs the handler, and the patch after it", () => {
  let handle;
  load((api) => {
    handle = api.slot("panel", ({ state, update }) =>
      api.ui.row({}, [
        api.ui.text(`count ${state.count ?? 0}`),
        api.ui.button({ label: "+", onClick: (step) => { state.count = (state.count ?? 0) + step; update(); } }),
      ]),
    );
  });
  const id = handle.id;
  const first = patchOf(id);
  eq(first.ops.map((op) => op.op), ["create", "create", "insert", "create", "insert", "root"]);
  eq(first.ops[3], { op: "create", id: 3, type: "button", props: { label: "+", onClick: true } });
  eq(patchOf(id), "", "an unchanged render sends nothing");
  host.dirty.clear();
  event(id, 3, "onClick", 4, 2);
  eq(host.take(), [{ jsonrpc: "2.0", id: 54, result: { handled: true } }]);
  eq([...host.dirty], [id], "the handler's update marks the view");
  eq(patchOf(id), { view: id, ops: [{ op: "setText", id: 2, text: "count 2" }], seen: 4 });
  event(id, 9, "onClick", 5, null);
  eq(host.take()[0].result, { handled: false }, "no such node");
  event(id, 3, "onClick", 3, 1);
  eq(host.take()[0].result, { handled: true }, "an older event still runs its handler");
  eq(lastEvent.seq, 5, "an older seq does not go back");
  host.message({ jsonrpc: "2.0", method: "ui/event", params: { view: 99, node: 3, event: "onClick", seq: 8 } });
  eq(host.take(), [], "the notification answers nothing");
  eq(patchOf(id).seen, 8, "seen advances without a handler");
});

test("an event for a node a later render removed answers false, and the next patch sees it", () => {
  let show = true;
  let handle;
  load((api) => {
    handle = api.slot("panel", () => (show ? api.ui.button({ onClick() {} }) : api.ui.spacer()));
  });
  patchOf(handle.id);
  show = false;
  patchOf(handle.id);
  event(handle.id, 1, "onClick", 20);
  eq(host.take()[0].result, { handled: false });
  show = true;
  const next = patchOf(handle.id);
  eq(next.seen, 20);
});

test("a handler that throws or rejects is reported, and the event still counts as handled", async () => {
  let handle;
  load((api) => {
    handle = api.slot("panel", () => ({
      type: "input",
      onChange() { throw new Error("bad input"); },
      keys: { escape: async () => { throw new Error("bad key"); } },
    }));
  });
  patchOf(handle.id);
  event(handle.id, 1, "onChange", 30);
  event(handle.id, 1, "keys.escape", 31);
  await host.idle();
  const messages = host.take();
  eq(messages.filter((m) => m.result).map((m) => m.result.handled), [true, true]);
  eq(messages.filter((m) => m.method === "host/log").map((m) => m.params.message.split("\n")[0]), [
    "the onChange handler failed: Error: bad input",
    "the keys.escape handler failed: Error: bad key",
  ]);
});

test("render results: a throw drawn in place, a list in a div, a promise as a node without a type", () => {
  const cases = [
    [() => { throw new Error("boom"); }, [{ op: "create", id: 1, type: "empty", props: { text: "demo: boom" } }, { op: "root", id: 1 }]],
    [() => { throw "plain"; }, [{ op: "create", id: 1, type: "empty", props: { text: "demo: plain" } }, { op: "root", id: 1 }]],
    [() => ["a", { type: "spacer" }], [
      { op: "create", id: 1, type: "div", props: {} },
      { op: "create", id: 2, type: "text", props: { text: "a" } },
      { op: "insert", parent: 1, id: 2 },
      { op: "create", id: 3, type: "spacer", props: {} },
      { op: "insert", parent: 1, id: 3 },
      { op: "root", id: 1 },
    ]],
    [async () => ({ type: "spacer" }), [
      { op: "create", id: 1, type: "empty", props: { text: "demo: a node without a type" } },
      { op: "root", id: 1 },
    ]],
    [() => undefined, [{ op: "root", id: null }]],
  ];
  const messages = [];
  for (const [render, ops] of cases) {
    let handle;
    load((api) => {
      handle = api.slot("panel", render);
    });
    eq(patchOf(handle.id).ops, ops, String(render));
    messages.push(...host.take());
    host.glue.unload(false);
  }
  const logs = messages.filter((m) => m.method === "host/log").map((m) => m.params.message.split("\n")[0]);
  eq(logs, ["rendering view 1 failed: Error: boom", "rendering view 2 failed: plain"]);
});

test("the context: state kept between renders, a fresh app state, update and the plugin's name", () => {
  const seen = [];
  let handle;
  load((api) => {
    handle = api.slot("panel", (context) => {
      seen.push(context);
      context.app.mine = true;
      return null;
    });
  });
  host.glue.appState('{"route":"chat"}');
  host.glue.render(handle.id, true);
  host.glue.render(handle.id, true);
  ok(seen[0].state === seen[1].state, "one state object");
  ok(seen[0].app !== seen[1].app, "a fresh app state each render");
  eq([seen[1].app, seen[1].plugin], [{ route: "chat", mine: true }, "demo"]);
  eq(marked(() => seen[0].update()), [handle.id]);
  eq(host.glue.render(handle.id, false), "", "without commit nothing is sent");
  eq(host.glue.render(1234, true), undefined, "no such view");
});

test("what marks which views dirty", () => {
  const ids = {};
  load((api) => {
    for (const [name, on] of [["none", undefined], ["agent", ["agent"]], ["app", ["app_state"]], ["all", ["*"]], ["build", ["build"]]]) {
      ids[name] = api.slot("panel", () => null, { on }).id;
    }
  });
  const hostEvent = (params) => () => host.message({ jsonrpc: "2.0", method: "host/event", params });
  const cases = [
    ["an app state", () => host.glue.appState("{}"), ["none", "app", "all"]],
    ["an agent event", hostEvent({ event: "agent" }), ["agent", "all"]],
    ["another event", hostEvent({ event: "build" }), ["none", "all", "build"]],
    ["an event named app_state", hostEvent({ event: "app_state" }), ["none", "app", "all"]],
    ["this plugin changed", hostEvent({ event: "plugin_changed", name: "demo" }), ["none", "agent", "app", "all", "build"]],
    ["another plugin changed", hostEvent({ event: "plugin_changed", name: "other" }), ["none", "all"]],
    ["the end of a reload", () => host.glue.release(), ["none", "agent", "app", "all", "build"]],
  ];
  for (const [name, cause, expected] of cases) {
    eq(marked(cause), expected.map((n) => ids[n]).sort((a, b) => a - b), name);
  }
});

test("remove reports the views change once, and the list no longer holds the view", () => {
  let handles;
  load((api) => {
    handles = [api.slot("panel", () => null), api.slot("panel", () => null, { title: "T" })];
  });
  host.changed.length = 0;
  handles[0].remove();
  handles[0].remove();
  eq(host.changed, ["views"]);
  eq(JSON.parse(host.glue.list("views")).map((v) => v.id), [handles[1].id]);
});

test("a reload keeps ids, state and the kernel's tree by slot and key", () => {
  const draw = (api, label) => (context) => api.ui.column({}, [api.ui.text(label), api.ui.text(String(context.state.n ?? 0))]);
  let old;
  load((api) => {
    old = [
      api.slot("panel", draw(api, "one")),
      api.slot("panel", draw(api, "keyed"), { key: "k" }),
      api.slot("panel", draw(api, "dropped"), { key: "gone" }),
    ];
  });
  for (const handle of old) patchOf(handle.id);
  registry.views.get(old[1].id).state.n = 5;
  host.glue.unload(true);
  eq(registry.reserved.map((r) => [r.id, r.key, r.retained.handlers.size]), [[1, "#0", 0], [2, "key:k", 0], [3, "key:gone", 0]]);
  let fresh;
  host.glue.activate({
    activate(api) {
      fresh = [api.slot("panel", draw(api, "keyed, again"), { key: "k" }), api.slot("panel", draw(api, "one")), api.slot("panel", draw(api, "new"))];
    },
  });
  eq(fresh.map((h) => h.id), [2, 1, 4]);
  eq(host.glue.render(2, false), "", "renders during the reload commit nothing");
  old[1].remove();
  ok(registry.views.has(2), "an old handle does not remove the new code's view");
  eq(marked(() => host.glue.release()), [1, 2, 4]);
  eq(registry.reserved, []);
  eq(patchOf(2), { view: 2, ops: [{ op: "setText", id: 2, text: "keyed, again" }, { op: "setText", id: 3, text: "5" }], seen: lastEvent.seq });
  eq(patchOf(1), "");
  eq(patchOf(4).reset, true, "a new view starts with a reset");
  eq(JSON.parse(host.glue.list("views")).map((v) => v.id), [1, 2, 4]);
});

test("the settings view: slot settings, key settings, drawn with the latest api", () => {
  load(() => {});
  const calls = [];
  host.glue.settingsView({ default: (context, api) => { calls.push(api); return "s"; } });
  const view = [...registry.views.values()].pop();
  eq([view.slot, view.key, view.on], ["settings", "key:settings", ["app_state"]]);
  patchOf(view.id);
  host.glue.activate({ activate() {} });
  patchOf(view.id);
  ok(calls[0] !== calls[1] && calls[1] !== undefined, "the second render sees the newer api");
});

test("tool views: drawn and dispatched like views, marked only by their own causes", () => {
  load(() => {});
  let clicks = 0;
  const draw = (call) => () => ({ type: "button", label: call.name, onClick: () => clicks++ });
  const call = { id: "c1", name: "grep" };
  const toolView = useToolView("k1", call, draw(call));
  eq(toolView.id, 1);
  eq(patchOf(1).ops[0], { op: "create", id: 1, type: "button", props: { label: "grep", onClick: true } });
  event(1, 1, "onClick", 40);
  eq([host.take()[0].result, clicks], [{ handled: true }, 1]);
  eq(marked(() => {
    host.glue.appState('{"x":1}');
    host.message({ jsonrpc: "2.0", method: "host/event", params: { event: "build" } });
    host.glue.release();
  }), []);
  const again = { id: "c1", name: "grep -r" };
  ok(useToolView("k1", again, draw(again)) === toolView, "the same key reuses the tool view");
  eq(patchOf(1).ops, [{ op: "setProps", id: 1, props: { label: "grep -r" } }]);
  eq(marked(() => host.message({ jsonrpc: "2.0", method: "ui/resync", params: { view: 1 } })), [1]);
  eq(patchOf(1).reset, true);
  host.message({ jsonrpc: "2.0", method: "ui/tool_release", params: { key: "k1" } });
  eq(host.glue.render(1, true), undefined);
});
