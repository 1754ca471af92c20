// @prelude sources
// Random renders of a view, each patch applied to a small model of the kernel's tree, which
// must always equal the rendered tree: node for node, prop for prop, with every handler found
// under the node and path that the kernel would name. Both diffs are held to it, and the native
// diff must write the JavaScript diff's text byte for byte, also when the plugin changes its
// elements between renders.
import { eq, ok } from "./support/assert.js";
import { random } from "./support/random.js";
import { patchView, useNativeDiff } from "../../src/prelude/views/patch.js";
import { CHILDREN, flatten, layoutDiv } from "../../src/prelude/views/elements.js";

const TYPES = ["div", "div", "card", "text", "button", "spacer", "row"];
const KEYS = ["a", "b", "c", "d", "e"];
const HANDLERS = [() => "one", () => "two"];

function props(rng, element) {
  if (rng.next() < 0.5) element.label = rng.pick(["x", "y", null, 3, NaN]);
  if (rng.next() < 0.3) element.style = rng.pick([{ padding: 4 }, { padding: 8 }, { padding: 4, gap: [1, 2] }, "muted"]);
  if (rng.next() < 0.3) element.onClick = rng.pick(HANDLERS);
  if (rng.next() < 0.2) element.items = [{ label: "i" }, { onClick: rng.pick(HANDLERS) }, rng.pick([null, 1, "s"])];
  if (rng.next() < 0.2) element.drop = { onDrop: rng.pick(HANDLERS), accepts: "files" };
  if (rng.next() < 0.3) element.text = rng.pick(["t", "u", 5, undefined]);
}

function child(rng, depth) {
  const roll = rng.next();
  if (roll < 0.12) return rng.pick(["s", "t", 4]);
  if (roll < 0.15) return rng.pick([null, false, true, undefined]);
  if (roll < 0.18 && depth > 0) return [child(rng, depth - 1), child(rng, depth - 1)];
  if (roll < 0.2) return { nope: true };
  return element(rng, depth, rng.pick(TYPES));
}

function element(rng, depth, type) {
  const out = { type };
  const keying = rng.next();
  if (keying < 0.4) out.key = rng.pick(KEYS);
  else if (keying < 0.5) out.id = rng.pick(KEYS);
  else if (keying < 0.55) out.key = rng.below(3);
  props(rng, out);
  if (CHILDREN[type] !== undefined && depth > 0) {
    const count = rng.below(6);
    const list = [];
    for (let i = 0; i < count; i++) list.push(child(rng, depth - 1));
    out.children = rng.next() < 0.1 && count > 0 ? list[0] : list;
  }
  return out;
}

function render(rng) {
  const roll = rng.next();
  if (roll < 0.05) return null;
  if (roll < 0.08) return "just text";
  return element(rng, 3, rng.pick(["div", "div", "div", "card"]));
}

// The kernel's side: nodes by id, and the operations applied with every rule they must keep.
function newKernel() {
  return { nodes: new Map(), root: null, used: new Set() };
}

const MEMBERS = {
  create: ["op", "id", "type", "props"],
  insert: ["op", "parent", "id", "before"],
  move: ["op", "parent", "id", "before"],
  remove: ["op", "id"],
  setProps: ["op", "id", "props", "unset"],
  setText: ["op", "id", "text"],
  root: ["op", "id"],
};

function placeBefore(kernel, parent, id, before) {
  const list = kernel.nodes.get(parent).children;
  if (before === undefined) {
    list.push(id);
    return;
  }
  const at = list.indexOf(before);
  ok(at !== -1 && before !== id, `before ${before} is a child of ${parent}`);
  list.splice(at, 0, id);
}

function drop(kernel, id) {
  const node = kernel.nodes.get(id);
  for (const child of node.children) drop(kernel, child);
  kernel.nodes.delete(id);
}

function apply(kernel, params) {
  if (params.reset) {
    kernel.nodes = new Map();
    kernel.root = null;
    kernel.used = new Set();
  }
  for (const op of params.ops) {
    const order = MEMBERS[op.op];
    ok(order !== undefined, `a known op ${op.op}`);
    const keys = Object.keys(op);
    eq(keys, order.filter((name) => keys.includes(name)), `members of ${op.op}`);
    ok(op.op !== "root" || op.id === null || kernel.nodes.has(op.id), `${op.op} of a held node`);
    if (op.op !== "create" && op.op !== "root") ok(kernel.nodes.has(op.id), `${op.op} of node ${op.id}`);
    const node = kernel.nodes.get(op.id);
    switch (op.op) {
      case "create":
        ok(!kernel.used.has(op.id), `node id ${op.id} is new`);
        kernel.used.add(op.id);
        kernel.nodes.set(op.id, { type: op.type, props: { ...op.props }, children: [], parent: null });
        break;
      case "insert":
        ok(node.parent === null && kernel.root !== op.id, `inserted node ${op.id} is loose`);
        ok(kernel.nodes.has(op.parent), `parent ${op.parent} is held`);
        placeBefore(kernel, op.parent, op.id, op.before);
        node.parent = op.parent;
        break;
      case "move": {
        eq(node.parent, op.parent, `moved node ${op.id}'s parent`);
        const list = kernel.nodes.get(op.parent).children;
        list.splice(list.indexOf(op.id), 1);
        placeBefore(kernel, op.parent, op.id, op.before);
        break;
      }
      case "remove":
        if (node.parent !== null) {
          const list = kernel.nodes.get(node.parent).children;
          list.splice(list.indexOf(op.id), 1);
        }
        if (kernel.root === op.id) kernel.root = null;
        drop(kernel, op.id);
        break;
      case "setProps":
        ok(op.unset === undefined || op.unset.length > 0, "unset is absent or names props");
        Object.assign(node.props, op.props);
        for (const name of op.unset ?? []) {
          ok(name in node.props, `unset ${name} was held`);
          delete node.props[name];
        }
        break;
      case "setText":
        ok(typeof op.text === "string", "setText carries a string");
        node.props.text = op.text;
        break;
      case "root":
        kernel.root = op.id;
        break;
    }
  }
}

function sorted(object) {
  const out = {};
  for (const name of Object.keys(object).sort()) out[name] = object[name];
  return out;
}

function kernelTree(kernel, id) {
  const node = kernel.nodes.get(id);
  return { type: node.type, props: sorted(node.props), children: node.children.map((c) => kernelTree(kernel, c)) };
}

function asModelElement(value) {
  if (value !== null && typeof value === "object" && typeof value.type === "string") {
    return value.type === "row" || value.type === "column" ? layoutDiv(value.type, value, value.children) : value;
  }
  if (typeof value === "string" || typeof value === "number") return { type: "text", text: String(value) };
  return { type: "empty", text: "demo: a node without a type" };
}

const asSent = (value) => JSON.parse(JSON.stringify(value, (_, v) => (typeof v === "function" ? true : v)));

// The tree the render means, and the handlers it holds as [node path, prop path, function].
function renderedTree(value, handlers, at) {
  const element = asModelElement(value);
  const childrenProp = CHILDREN[element.type];
  const props = {};
  for (const name of Object.keys(element)) {
    const prop = element[name];
    if (name === "type" || name === "key" || name === childrenProp || prop === null || prop === undefined) continue;
    props[name] = asSent(prop);
    const walk = (v, path) => {
      if (typeof v === "function") handlers.push([at, path, v]);
      else if (v !== null && typeof v === "object") for (const k of Object.keys(v)) walk(v[k], `${path}.${k}`);
    };
    walk(prop, name);
  }
  const kids = childrenProp === undefined ? [] : flatten(element[childrenProp]);
  return {
    type: element.type,
    props: sorted(props),
    children: kids.map((kid, i) => renderedTree(kid, handlers, [...at, i])),
  };
}

function idAt(kernel, path) {
  let id = kernel.root;
  for (const index of path) id = kernel.nodes.get(id).children[index];
  return id;
}

function runSeeds(first, count, native) {
  useNativeDiff(native);
  for (let seed = first; seed < first + count; seed++) {
    const rng = random(seed * 2654435761);
    const view = { retained: null };
    const kernel = newKernel();
    for (let step = 0; step < 8; step++) {
      if (rng.next() < 0.05) view.retained = null; // the kernel asked for a resync
      const value = render(rng);
      const text = patchView(view, 1, value, "demo", (error) => {
        throw error;
      });
      const what = `seed ${seed}, render ${step}`;
      if (text !== "") apply(kernel, JSON.parse(text));
      const handlers = [];
      const expected = value === null ? null : renderedTree(value, handlers, []);
      const held = kernel.root === null ? null : kernelTree(kernel, kernel.root);
      eq(held, expected, what);
      let reachable = 0;
      const count = (id) => {
        reachable++;
        kernel.nodes.get(id).children.forEach(count);
      };
      if (kernel.root !== null) count(kernel.root);
      eq(reachable, kernel.nodes.size, `${what}: every node the kernel holds is drawn`);
      eq(view.retained.handlers.size, handlers.length, `${what}: handler count`);
      for (const [path, prop, fn] of handlers) {
        ok(view.retained.handlers.get(`${idAt(kernel, path)}:${prop}`) === fn, `${what}: handler ${prop}`);
      }
    }
  }
}

const SEEDS_PER_CASE = 250;
for (const native of [true, false]) {
  for (let block = 0; block < 8; block++) {
    const first = block * SEEDS_PER_CASE;
    const diff = native ? "native" : "JavaScript";
    test(`random renders patch the kernel's tree into the rendered one, ${diff} diff, seeds ${first} to ${first + SEEDS_PER_CASE - 1}`, () => {
      try {
        runSeeds(first, SEEDS_PER_CASE, native);
      } finally {
        useNativeDiff(true);
      }
    });
  }
}

// Values whose text is easy to get wrong: numbers in every form the engine writes, strings
// with escapes, unpaired surrogates and characters past the first plane, objects that write
// themselves or nothing.
const AWKWARD = [
  0.1, -0, 1e21, 1.5e-7, 123.456, -42, 2 ** 53, 5e-324, Infinity, -1e300,
  "é\n\"\\\u0001\u001f", "\ud800x", "x\udc00", "😀", "\u2028",
  { toJSON: () => "self" }, { toJSON: () => undefined }, [undefined, () => 1, NaN], { a: { b: [{ c: () => 2 }] } },
  true, false,
];

function awkwardElement(rng, depth) {
  const type = rng.pick(["div", "div", "scroller", "text", "row", "column", "canvas"]);
  const out = element(rng, 0, type);
  for (let i = rng.below(3); i > 0; i--) out[rng.pick(["label", "text", "value", "3", "10", "meta"])] = rng.pick(AWKWARD);
  if (type === "canvas") out.commands = new Array(rng.below(3)).fill({ op: "line" });
  if (depth > 0 && CHILDREN[type] !== undefined) {
    const list = [];
    for (let i = rng.below(5); i > 0; i--) {
      list.push(rng.next() < 0.7 ? awkwardElement(rng, depth - 1) : child(rng, depth - 1));
    }
    out[CHILDREN[type]] = list;
  }
  return out;
}

// Changes the plugin makes to its own elements between renders: a prop set, changed or
// deleted, a child list reordered or cut.
function mutate(rng, value, depth = 0) {
  if (value === null || typeof value !== "object" || Array.isArray(value) || depth > 4) return;
  const roll = rng.next();
  if (roll < 0.25) value.label = rng.pick(AWKWARD);
  else if (roll < 0.35) delete value[rng.pick(["label", "text", "style", "onClick", "key"])];
  else if (roll < 0.45) value.key = rng.pick(KEYS);
  const list = value[CHILDREN[value.type] ?? "children"];
  if (Array.isArray(list) && list.length > 0) {
    if (rng.next() < 0.2) list.reverse();
    if (rng.next() < 0.1) list.pop();
    mutate(rng, list[rng.below(list.length)], depth + 1);
  }
}

function compareSeeds(first, count) {
  for (let seed = first; seed < first + count; seed++) {
    const rng = random(seed * 40503 + 7);
    const views = [{ retained: null }, { retained: null }];
    let value = null;
    for (let step = 0; step < 10; step++) {
      const what = `seed ${seed}, render ${step}`;
      const roll = rng.next();
      if (roll < 0.05) {
        views[0].retained = null;
        views[1].retained = null;
      }
      if (roll < 0.35 || value === null) value = rng.next() < 0.5 ? awkwardElement(rng, 3) : render(rng);
      else mutate(rng, value);
      const texts = views.map((view, i) => {
        useNativeDiff(i === 0);
        const errors = [];
        const text = patchView(view, 3, value, "demo", (error) => errors.push(String(error)));
        return { text, errors };
      });
      eq(texts[0], texts[1], what);
      ok(views[0].retained.tree !== undefined && views[1].retained.tree === undefined, "one view on each diff");
      const [native, script] = views.map((view) => [...view.retained.handlers]);
      eq(native.length, script.length, `${what}: handler count`);
      for (let i = 0; i < native.length; i++) {
        ok(native[i][0] === script[i][0] && native[i][1] === script[i][1], `${what}: handler ${script[i][0]}`);
      }
    }
  }
}

for (let block = 0; block < 4; block++) {
  const first = block * SEEDS_PER_CASE;
  test(`the native diff writes the JavaScript diff's text, elements changed between renders, seeds ${first} to ${first + SEEDS_PER_CASE - 1}`, () => {
    try {
      compareSeeds(first, SEEDS_PER_CASE);
    } finally {
      useNativeDiff(true);
    }
  });
}
