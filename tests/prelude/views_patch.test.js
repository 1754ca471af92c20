// @prelude sources
// Retained trees and patches: the exact operations a render sends, on the native diff and on the
// JavaScript one alike.
import { eq, ok } from "./support/assert.js";
import { patchView, lastEvent, useNativeDiff } from "../../src/prelude/views/patch.js";
import { LIMITS } from "../../src/prelude/views/limits.js";

// Each case runs on both diffs.
function both(name, body) {
  for (const native of [true, false]) {
    test(`${name} (${native ? "native" : "JavaScript"} diff)`, () => {
      useNativeDiff(native);
      try {
        body(native);
      } finally {
        useNativeDiff(true);
      }
    });
  }
}

// A view and a patcher that records what the diff reports.
function fixture() {
  const view = { retained: null };
  const errors = [];
  const patch = (element) => {
    const text = patchView(view, 7, element, "demo", (error) => errors.push(error));
    return text === "" ? "" : JSON.parse(text);
  };
  return { view, errors, patch };
}

// The operations of a second render, after a first one whose patch is dropped.
function opsAfter(first, second) {
  const { patch } = fixture();
  patch(first);
  const result = patch(second);
  return result === "" ? "" : result.ops;
}

const keyed = (...keys) => ({
  type: "div",
  children: keys.map((key) => ({ type: "text", key, text: key })),
});

both("the first patch of a div with two strings creates and inserts top-down, then the root", () => {
  const { patch } = fixture();
  eq(patch({ type: "div", children: ["a", "b"] }), {
    view: 7,
    ops: [
      { op: "create", id: 1, type: "div", props: {} },
      { op: "create", id: 2, type: "text", props: { text: "a" } },
      { op: "insert", parent: 1, id: 2 },
      { op: "create", id: 3, type: "text", props: { text: "b" } },
      { op: "insert", parent: 1, id: 3 },
      { op: "root", id: 1 },
    ],
    reset: true,
    seen: lastEvent.seq,
  });
});

both("a first render of null sends a reset with a null root; later nulls send nothing", () => {
  const { patch } = fixture();
  eq(patch(null), { view: 7, ops: [{ op: "root", id: null }], reset: true, seen: lastEvent.seq });
  eq(patch(undefined), "");
  patch({ type: "spacer" });
  eq(patch(null).ops, [{ op: "remove", id: 1 }, { op: "root", id: null }]);
});

both("single prop changes: text alone, text with another, dropped, object by JSON text", () => {
  const base = { type: "text", text: "a", style: "body", meta: { x: 1 } };
  const cases = [
    ["same tree", base, ""],
    ["only the text", { ...base, text: "b" }, [{ op: "setText", id: 1, text: "b" }]],
    ["text and style", { ...base, text: "b", style: "muted" },
      [{ op: "setProps", id: 1, props: { text: "b", style: "muted" } }]],
    ["a dropped prop", { type: "text", text: "a", meta: { x: 1 } },
      [{ op: "setProps", id: 1, props: {}, unset: ["style"] }]],
    ["a prop set to null", { ...base, style: null },
      [{ op: "setProps", id: 1, props: {}, unset: ["style"] }]],
    ["an equal new object", { ...base, meta: { x: 1 } }, ""],
    ["a changed object", { ...base, meta: { x: 2 } }, [{ op: "setProps", id: 1, props: { meta: { x: 2 } } }]],
    ["a number text", { ...base, text: 5 }, [{ op: "setProps", id: 1, props: { text: 5 } }]],
    ["props in the element's order", { type: "text", style: "x", text: "a", extra: true, meta: { x: 1 } },
      [{ op: "setProps", id: 1, props: { style: "x", extra: true } }]],
    ["one added, one dropped", { type: "text", text: "a", meta: { x: 1 }, tone: "red" },
      [{ op: "setProps", id: 1, props: { tone: "red" }, unset: ["style"] }]],
  ];
  for (const [name, next, expected] of cases) eq(opsAfter(base, next), expected, name);
});

both("NaN equals NaN, and an object that became a primitive is compared afresh", () => {
  const { patch } = fixture();
  patch({ type: "progress", value: NaN, meta: { a: 1 } });
  eq(patch({ type: "progress", value: NaN, meta: { a: 1 } }), "");
  eq(patch({ type: "progress", value: NaN, meta: 3 }).ops, [{ op: "setProps", id: 1, props: { meta: 3 } }]);
  eq(patch({ type: "progress", value: NaN, meta: { a: 1 } }).ops, [
    { op: "setProps", id: 1, props: { meta: { a: 1 } } },
  ]);
});

both("handlers: sent as true, nested by path, replaced without an operation", () => {
  const { view, patch } = fixture();
  const first = () => 1;
  const items = [{ label: "x" }, { label: "y", onClick: first }];
  const drop = { accepts: ["file"], onDrop: first };
  const result = patch({ type: "list", onClick: first, items, drop });
  eq(result.ops[0].props, {
    onClick: true,
    items: [{ label: "x" }, { label: "y", onClick: true }],
    drop: { accepts: ["file"], onDrop: true },
  });
  ok(typeof items[1].onClick === "function" && typeof drop.onDrop === "function", "the plugin's objects stay");
  eq([...view.retained.handlers.keys()], ["1:onClick", "1:items.1.onClick", "1:drop.onDrop"]);
  const second = () => 2;
  eq(patch({ type: "list", onClick: second, items: [{ label: "x" }, { label: "y", onClick: second }], drop }), "");
  ok(view.retained.handlers.get("1:onClick") === second, "the latest handler is kept");
  ok(view.retained.handlers.get("1:items.1.onClick") === second, "the latest nested handler is kept");
  eq(patch({ type: "list", onClick: "no", drop }).ops, [
    { op: "setProps", id: 1, props: { onClick: "no" }, unset: ["items"] },
  ]);
  eq([...view.retained.handlers.keys()], ["1:drop.onDrop"], "handlers of dropped props go");
});

test("an object without handlers is held as it is, not copied (JavaScript diff)", () => {
  useNativeDiff(false);
  const { view, patch } = fixture();
  const style = { padding: 8, nested: [1, { a: 2 }] };
  patch({ type: "div", style });
  ok(view.retained.root.props.style === style, "the plugin's own object is held");
  useNativeDiff(true);
});

both("keyed moves: C, A, B sends two moves", () => {
  eq(opsAfter(keyed("A", "B", "C"), keyed("C", "A", "B")), [
    { op: "move", parent: 1, id: 3 },
    { op: "move", parent: 1, id: 2, before: 3 },
  ]);
});

both("reconcile cases as exact operations", () => {
  const cases = [
    ["a new child between two kept ones", keyed("A", "C"), {
      type: "div",
      children: [{ type: "text", key: "A", text: "A" }, { type: "card", key: "B", children: ["b"] },
        { type: "text", key: "C", text: "C" }],
    }, [
      { op: "create", id: 4, type: "card", props: {} },
      { op: "create", id: 5, type: "text", props: { text: "b" } },
      { op: "insert", parent: 4, id: 5 },
      { op: "insert", parent: 1, id: 4, before: 3 },
    ]],
    ["removes first, in the old order", keyed("A", "B", "C", "D"), keyed("D", "B"), [
      { op: "remove", id: 2 },
      { op: "remove", id: 4 },
      { op: "move", parent: 1, id: 3 },
    ]],
    ["an appended child goes at the end", keyed("A"), keyed("A", "B"), [
      { op: "create", id: 3, type: "text", props: { text: "B" } },
      { op: "insert", parent: 1, id: 3 },
    ]],
    ["a key kept with another type gets a new node", keyed("A"),
      { type: "div", children: [{ type: "badge", key: "A", text: "A" }] }, [
        { op: "remove", id: 2 },
        { op: "create", id: 3, type: "badge", props: { text: "A" } },
        { op: "insert", parent: 1, id: 3 },
      ]],
    ["updates come in the new order, before removes", keyed("A", "B", "X"),
      { type: "div", children: [{ type: "text", key: "B", text: "b" }, { type: "text", key: "A", text: "a" }] }, [
        { op: "setText", id: 3, text: "b" },
        { op: "setText", id: 2, text: "a" },
        { op: "remove", id: 4 },
        { op: "move", parent: 1, id: 2 },
      ]],
    ["unkeyed children match by type in order", { type: "div", children: ["x", { type: "spacer" }, "y"] },
      { type: "div", children: [{ type: "spacer" }, "y", "z"] }, [
        { op: "setText", id: 2, text: "y" },
        { op: "setText", id: 4, text: "z" },
        { op: "move", parent: 1, id: 2, before: 4 },
      ]],
    ["the root's children cleared", keyed("A", "B"), { type: "div", children: [] }, [
      { op: "remove", id: 2 },
      { op: "remove", id: 3 },
    ]],
  ];
  for (const [name, first, second, expected] of cases) eq(opsAfter(first, second), expected, name);
});

both("two old children with one key: only the first matches by it", () => {
  const before = { type: "div", children: [{ type: "text", key: "k", text: "1" }, { type: "text", key: "k", text: "2" }] };
  eq(opsAfter(before, { type: "div", children: [{ type: "badge", key: "k", text: "1" }] }), [
    { op: "remove", id: 2 },
    { op: "remove", id: 3 },
    { op: "create", id: 4, type: "badge", props: { text: "1" } },
    { op: "insert", parent: 1, id: 4 },
  ]);
  const twice = { type: "text", key: "k", text: "2" };
  eq(opsAfter(before, { type: "div", children: [twice, twice, { type: "spacer" }] }), [
    { op: "setText", id: 2, text: "2" },
    { op: "remove", id: 3 },
    { op: "create", id: 4, type: "spacer", props: {} },
    { op: "insert", parent: 1, id: 4 },
    { op: "create", id: 5, type: "text", props: { text: "2" } },
    { op: "insert", parent: 1, id: 5, before: 4 },
  ]);
});

both("strings keep their text nodes in place, unless a repeated key sends the list to matching", () => {
  const list = (...children) => ({ type: "div", children });
  eq(opsAfter(list({ type: "spacer", key: "k" }, "a", 1), list({ type: "spacer", key: "k" }, "b", 1)), [
    { op: "setText", id: 3, text: "b" },
  ]);
  const one = { type: "text", key: "k", text: "1" };
  const two = { type: "text", key: "k", text: "2" };
  eq(opsAfter(list(one, two, "s"), list(two, two, "s")), [
    { op: "setText", id: 2, text: "2" },
    { op: "remove", id: 3 },
    { op: "create", id: 5, type: "text", props: { text: "2" } },
    { op: "insert", parent: 1, id: 5, before: 4 },
  ]);
});

both("a string id keys an element among keyless siblings; a number key is its string", () => {
  const row = (...ids) => ({ type: "div", children: ids.map((id) => ({ type: "button", id, label: id })) });
  eq(opsAfter(row("a", "b"), row("b", "a")), [{ op: "move", parent: 1, id: 2 }]);
  const numbered = (...keys) => ({ type: "div", children: keys.map((key) => ({ type: "spacer", key })) });
  eq(opsAfter(numbered(1, 2), numbered("2", "1")), [{ op: "move", parent: 1, id: 2 }]);
});

both("children keep their places when their keys match as strings, however each key was made", () => {
  // Each list repeats one key, so matching by key would make a new node: in place, none is.
  const spacers = (...members) => ({ type: "div", children: members.map((m) => ({ type: "spacer", ...m })) });
  const cases = [
    ["a written key, then the same key from an id", [{ key: "#a" }, { id: "a" }], [{ id: "a" }, { key: "#a" }], [
      { op: "setProps", id: 2, props: { id: "a" } },
      { op: "setProps", id: 3, props: {}, unset: ["id"] },
    ]],
    ["keys from ids that stay", [{ id: "a" }, { id: "a" }], [{ id: "a" }, { id: "a" }], ""],
    ["a number key and its string", [{ key: 1 }, { key: "1" }], [{ key: "1" }, { key: 1 }], ""],
  ];
  for (const [what, before, after, ops] of cases) eq(opsAfter(spacers(...before), spacers(...after)), ops, what);
});

both("a changed root type creates the new root, sets it, then removes the old one", () => {
  eq(opsAfter({ type: "div", children: ["a"] }, { type: "card", children: ["a"] }), [
    { op: "create", id: 3, type: "card", props: {} },
    { op: "create", id: 4, type: "text", props: { text: "a" } },
    { op: "insert", parent: 3, id: 4 },
    { op: "root", id: 3 },
    { op: "remove", id: 1 },
  ]);
});

both("children that are not elements, hand-written rows, and children props of every shape", () => {
  const { patch } = fixture();
  const ops = patch({
    type: "scroller",
    items: [[7, null], true, { type: "row", gap: "none", padding: "none", children: ["r"] }, { nope: 1 }],
  }).ops;
  eq(ops, [
    { op: "create", id: 1, type: "scroller", props: {} },
    { op: "create", id: 2, type: "text", props: { text: "7" } },
    { op: "insert", parent: 1, id: 2 },
    { op: "create", id: 3, type: "div", props: { display: "flex", flexDirection: "row", alignItems: "center" } },
    { op: "create", id: 4, type: "text", props: { text: "r", style: "body" } },
    { op: "insert", parent: 3, id: 4 },
    { op: "insert", parent: 1, id: 3 },
    { op: "create", id: 5, type: "empty", props: { text: "demo: a node without a type" } },
    { op: "insert", parent: 1, id: 5 },
    { op: "root", id: 1 },
  ]);
  eq(opsAfter({ type: "card", children: "one" }, { type: "card", children: "two" }), [
    { op: "setText", id: 2, text: "two" },
  ]);
});

both("limits: too many nodes or canvas commands draw the message in a reset, unlogged", () => {
  const nodes = { type: "div", children: new Array(LIMITS.nodes).fill("x") };
  const commands = {
    type: "div",
    children: [{ type: "canvas", commands: new Array(15000).fill(0) }, { type: "canvas", commands: new Array(5001).fill(0) }],
  };
  const cases = [
    [nodes, "demo: a view may draw at most 50000 nodes"],
    [commands, "demo: a view may hold at most 20000 canvas commands"],
  ];
  for (const [element, text] of cases) {
    const { patch, errors } = fixture();
    patch({ type: "div" });
    eq(patch(element), {
      view: 7,
      ops: [{ op: "create", id: 1, type: "empty", props: { text } }, { op: "root", id: 1 }],
      reset: true,
      seen: lastEvent.seq,
    });
    eq(errors.length, 0, "limits are not reported");
  }
  const { patch } = fixture();
  eq(patch({ type: "div", children: new Array(LIMITS.nodes - 1).fill("x") }).ops.length, 2 * LIMITS.nodes);
});

both("a diff that throws is reported and the view starts over with the error drawn", (native) => {
  const { view, patch, errors } = fixture();
  patch({ type: "div", children: ["a"] });
  const result = patch({ type: "div", children: ["a"], meta: { n: 1n } });
  eq(result.reset, true);
  eq(result.ops[0], { op: "create", id: 1, type: "empty", props: { text: `demo: ${errors[0].message}` } });
  ok(errors.length === 1 && errors[0] instanceof TypeError, "the error is reported once");
  if (!native) eq(view.retained.nextId, 2, "a new tree numbers from 1");
});

// Elements that are not plain data: each pair of renders must give the same texts and the same
// reports on both diffs.
test("getters, proxies, throws, bigints, cycles and odd member names patch alike on both diffs", () => {
  const cyclic = { a: 1 };
  cyclic.self = cyclic;
  let reads = 0;
  const counting = {
    type: "text",
    get text() {
      reads++;
      return `read ${reads > 2 ? "late" : "early"}`;
    },
  };
  const hidden = { type: "div", label: "x" };
  Object.defineProperty(hidden, "secret", { value: "s", enumerable: false });
  const cases = [
    ["a getter read afresh each render", () => counting, () => counting],
    ["a getter that throws", () => ({ type: "div" }), () => ({ type: "div", get label() { throw new Error("no label"); } })],
    ["a bigint prop", () => ({ type: "div", n: 1 }), () => ({ type: "div", n: 2n })],
    ["a cyclic object prop", () => ({ type: "div" }), () => ({ type: "div", meta: cyclic })],
    ["a proxy element", () => ({ type: "div", a: 1 }), () => new Proxy({ type: "div", a: 2, b: 3 }, {})],
    ["a non-enumerable member", () => ({ type: "div", label: "x", secret: "t" }), () => hidden],
    [
      "index-like names unset in the kernel's order",
      () => ({ type: "div", b: 1, 10: 1, 2: 1, a: 1 }),
      () => ({ type: "div", c: 1 }),
    ],
    ["an own __proto__ member", () => JSON.parse('{"type":"div","__proto__":{"x":1}}'), () => ({ type: "div" })],
    ["a key that is an object", () => ({ type: "div", children: [{ type: "text", key: { toString: () => "k" } }] }),
      () => ({ type: "div", children: [{ type: "text", key: "k", text: "same node" }] })],
    ["a symbol prop written as nothing", () => ({ type: "div", s: Symbol("one") }), () => ({ type: "div", s: Symbol("one") })],
  ];
  for (const [what, first, second] of cases) {
    const results = [true, false].map((native) => {
      useNativeDiff(native);
      reads = 0;
      const view = { retained: null };
      const errors = [];
      const texts = [first(), second()].map((element) =>
        patchView(view, 7, element, "demo", (error) => errors.push(`${error.name}: ${error.message}`)),
      );
      return { texts, errors, native: view.retained.tree !== undefined };
    });
    useNativeDiff(true);
    eq([results[0].native, results[1].native], [true, false], `${what}: one of each diff`);
    if (what.startsWith("a symbol")) {
      // A symbol is never sent; the native diff takes every symbol for the same value.
      eq(results[0].texts[0], results[1].texts[0], what);
      continue;
    }
    eq(results[0], { ...results[1], native: true }, what);
  }
});
