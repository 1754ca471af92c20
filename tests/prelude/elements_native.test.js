// @prelude sources
// The native element factory against its script versions: `h`, `layoutDiv` and the `ui`
// constructors must make the same elements (the same own keys in the same order, the same
// values, the same objects shared), read their props through the same getters and proxy traps
// in the same order, and throw the same errors, for ordinary and for odd inputs alike.
import { eq, ok } from "./support/assert.js";
import { random } from "./support/random.js";
import { h, hScript, layoutDiv, layoutDivScript } from "../../src/prelude/views/elements.js";
import { ui } from "../../src/prelude/views/ui.js";

// A value written out with everything a plugin could see of it: own keys in order (symbols
// too), prototypes, and which objects are the same object (numbered as first met).
function describe(value, ids = new Map()) {
  if (typeof value === "symbol") return `symbol ${String(value)}`;
  if (typeof value === "number") return Object.is(value, -0) ? "-0" : `number ${value}`;
  if (typeof value !== "object" && typeof value !== "function") return `${typeof value} ${String(value)}`;
  if (value === null) return "null";
  if (ids.has(value)) return `same #${ids.get(value)}`;
  ids.set(value, ids.size);
  if (typeof value === "function") return `function #${ids.get(value)}`;
  const proto = Object.getPrototypeOf(value);
  const kind = Array.isArray(value)
    ? "array"
    : proto === Object.prototype
      ? "object"
      : proto === null
        ? "bare"
        : `other ${describe(proto, ids)}`;
  const members = Reflect.ownKeys(value).map((key) => {
    const property = Object.getOwnPropertyDescriptor(value, key);
    const flags = `${property.enumerable ? "e" : ""}${property.writable ? "w" : ""}${property.configurable ? "c" : ""}`;
    const shown = "value" in property ? describe(property.value, ids) : "accessor";
    return `${typeof key === "symbol" ? String(key) : JSON.stringify(key)}(${flags}): ${shown}`;
  });
  return `${kind} #${ids.get(value)} {${members.join(", ")}}`;
}

// Runs `make` on fresh inputs: what it gave (with the inputs, so sharing shows) or threw, and
// every read the inputs saw.
function outcome(make, inputs) {
  const log = [];
  const given = inputs(log);
  try {
    const result = make(...given);
    return { result: describe([result, given]), log };
  } catch (error) {
    return { threw: `${error?.constructor?.name}: ${error?.message}`, log };
  }
}

function same(native, script, inputs, what) {
  const a = outcome(native, inputs);
  const b = outcome(script, inputs);
  eq(a, b, what);
}

// Props that write down each read.
function watched(log, members, name = "props") {
  const out = {};
  for (const key of Object.keys(members)) {
    Object.defineProperty(out, key, {
      enumerable: true,
      configurable: true,
      get() {
        log.push(`${name}.${key}`);
        return members[key];
      },
    });
  }
  return out;
}

// A proxy that writes down each trap it sees.
function traced(log, target, name = "proxy") {
  return new Proxy(target, {
    get(object, key, receiver) {
      log.push(`${name} get ${String(key)}`);
      return Reflect.get(object, key, receiver);
    },
    ownKeys(object) {
      log.push(`${name} ownKeys`);
      return Reflect.ownKeys(object);
    },
    getOwnPropertyDescriptor(object, key) {
      log.push(`${name} describe ${String(key)}`);
      return Reflect.getOwnPropertyDescriptor(object, key);
    },
    has(object, key) {
      log.push(`${name} has ${String(key)}`);
      return Reflect.has(object, key);
    },
  });
}

const TYPES = ["div", "column", "row", "card", "scroller", "text", "badge", "button", "icon", "x", "", "__proto__",
  "toString"];

// Props, each a function of the log, so every run gets its own.
const PROPS = [
  () => undefined,
  () => null,
  () => ({}),
  () => ({ key: "k", id: "i", gap: 2, label: "L", text: "T" }),
  () => ({ type: "other", style: { padding: 4, type: "no", gap: 1 } }),
  () => ({ style: "muted", children: ["own", null, ["deep"]] }),
  () => ({ style: () => 1, items: "one" }),
  () => ({ children: "single", items: [1, [2, [3]]] }),
  () => JSON.parse('{"a":1,"__proto__":{"children":["inherited"]},"b":2}'),
  () => ({ style: JSON.parse('{"padding":1,"__proto__":{"gap":3}}') }),
  (log) => watched(log, { style: { padding: 1 }, label: "w", children: ["c"] }),
  (log) => traced(log, { style: { gap: 2 }, text: "p", onClick: () => 1 }),
  (log) => ({ style: traced(log, { padding: 3, type: "t" }, "style") }),
  () => [1, 2],
  () => 5,
  () => "ab",
  () => true,
  () => Object.create({ inherited: 1 }, { own: { value: 2, enumerable: true } }),
  () => ({ [Symbol.iterator]: 1, visible: true, hidden: undefined }),
  () => ({
    get style() {
      throw new TypeError("no style today");
    },
  }),
];

const CHILDREN = [
  () => [],
  () => ["a", "b"],
  () => [1, 2.5, -0, NaN],
  () => [null, undefined, false, true],
  () => [["x", ["y", [null, "z"]]], "w"],
  () => [{ type: "text", text: "t" }, { type: "div", key: "k" }],
  () => [() => 1, { type: "x" }],
  (log) => [traced(log, ["p", ["q"]], "kids")],
  () => [[, "hole", ,]],
  () => [Symbol("s")],
  () => [{ toString: () => "shown" }, 3],
  () => [[{ key: 1 }, { id: "i" }, { id: 2 }, "s"]],
];

test("h makes what its script version makes, reading and throwing alike", () => {
  for (const type of TYPES) {
    for (let p = 0; p < PROPS.length; p++) {
      for (let c = 0; c < CHILDREN.length; c++) {
        same(h, hScript, (log) => [type, PROPS[p](log), ...CHILDREN[c](log)], `h(${type}, #${p}, #${c})`);
      }
    }
  }
});

test("h with a component, no type and odd types takes the script's way", () => {
  const component = (props) => ({ type: "made", props });
  const failing = () => {
    throw new RangeError("component failed");
  };
  for (const type of [component, failing, undefined, null, 3, { toString: () => "div" }, Symbol("t")]) {
    for (let p = 0; p < 6; p++) {
      same(h, hScript, (log) => [type, PROPS[p](log), "a", ["b"]], `h(${String(type)}, #${p})`);
    }
  }
});

// Values for each of the old containers' props.
const LAYOUT_VALUES = {
  gap: [undefined, null, "none", "large", 0, 3],
  padding: [undefined, "none", "medium", 2],
  paddingX: [undefined, "none", 4, "small"],
  paddingY: [undefined, "none", 1],
  opacity: [undefined, 0.5, null],
  fill: [undefined, true, 0, "yes"],
  full: [undefined, true],
  width: [undefined, 100, "50%", null],
  height: [undefined, 20],
  maxWidth: [undefined, 300],
  maxHeight: [undefined, 200],
  center: [undefined, true],
  align: [undefined, "start", "center", "end", "stretch", 1],
  justify: [undefined, "center", "end", "between", "start"],
  surface: [undefined, "tint", "card", null, 7],
  tone: [undefined, "muted", "danger", "custom", 5, null, "__proto__", "toString"],
  onClick: [undefined, () => 1, null],
  onPress: [undefined, () => 2],
  hover: [undefined, true, 0],
  revealOnHover: [undefined, true],
  hideOnHover: [undefined, true],
  floatEnd: [undefined, true],
  textSize: [undefined, "sm", 12],
  lineHeight: [undefined, 1.5],
  radius: [undefined, "lg", 0, null],
  rounded: [undefined, true],
  bordered: [undefined, true, 1],
  wrap: [undefined, true],
  stack: [undefined, true],
  plainCursor: [undefined, true],
  scroll: [undefined, true],
  scrollX: [undefined, true],
  drop: [undefined, { onDrop: () => 1 }, null],
  stopClick: [undefined, true],
  key: [undefined, "k"],
  id: [undefined, "i"],
  label: [undefined, "other prop", null],
  type: [undefined, "span"],
  style: [undefined, { gap: 9 }],
  children: [undefined, ["from props", 2], "only", null],
};
const LAYOUT_CHILDREN = [
  undefined,
  null,
  "one",
  7,
  ["a", 1, null, false, ["b", [2]]],
  [{ type: "text", key: "k" }, { type: "x", id: "i" }, { type: "x", id: 3 }, { type: "y", key: 4 }, "s", () => 1],
  { type: "text", text: "alone" },
];

test("layoutDiv makes what its script version makes, rule for rule, over random props", () => {
  const names = Object.keys(LAYOUT_VALUES);
  for (let seed = 1; seed <= 600; seed++) {
    const rng = random(seed);
    const members = {};
    for (const name of rng.next() < 0.5 ? names : names.filter(() => rng.next() < 0.3)) {
      const value = rng.pick(LAYOUT_VALUES[name]);
      if (value !== undefined || rng.next() < 0.2) members[name] = value;
    }
    const kind = rng.pick(["row", "column", "other", undefined]);
    const children = rng.pick(LAYOUT_CHILDREN);
    const wrap = rng.below(4);
    const type = rng.pick(["row", "column"]);
    const inputs = (log) => {
      const copy = { ...members };
      const props = wrap === 0 ? copy : wrap === 1 ? watched(log, copy) : wrap === 2 ? traced(log, copy) : null;
      return [kind, props, children];
    };
    same(layoutDiv, layoutDivScript, inputs, `layoutDiv seed ${seed}`);
    same(h, hScript, (log) => [type, inputs(log)[1], children], `h ${type} seed ${seed}`);
  }
  for (const props of [undefined, null, 5, "ab", [1], () => 1]) {
    same(layoutDiv, layoutDivScript, () => ["row", props, ["c"]], `layoutDiv(${String(props)})`);
  }
});

// The `ui` constructors as they were written in script.
function isSet(value) {
  return value !== undefined && value !== null;
}
function textOf(value) {
  if (typeof value === "string") return value;
  return isSet(value) ? String(value) : "";
}
const plainScript = (type) => (p) => ({ type, ...p });
const UI_SCRIPT = {
  canvas: plainScript("canvas"),
  text(text, p) {
    const element = { type: "text", text: textOf(text), ...p };
    element.style = isSet(p?.style) ? p.style : "body";
    return element;
  },
  heading: (text) => ({ type: "text", text: textOf(text), style: "heading" }),
  muted: (text) => ({ type: "text", text: textOf(text), style: "muted" }),
  markdown: (text, p) => ({ type: "markdown", text: textOf(text), ...p }),
  code: (text, language) => ({ type: "code", text: textOf(text), language }),
  icon: (name, p) => ({ type: "icon", name, ...p }),
  image: plainScript("image"),
  button: plainScript("button"),
  input: plainScript("input"),
  checkbox: plainScript("checkbox"),
  switch: plainScript("switch"),
  select: plainScript("select"),
  combobox: plainScript("combobox"),
  badge: (text, variant) => ({ type: "badge", text: textOf(text), variant }),
  tabs: plainScript("tabs"),
  progress: plainScript("progress"),
  view: plainScript("view"),
  divider: () => ({ type: "divider" }),
  spacer: () => ({ type: "spacer" }),
  spinner: () => ({ type: "spinner" }),
  empty: (text) => ({ type: "empty", text: textOf(text) }),
  editor: plainScript("editor"),
  pluginPanel: plainScript("plugin_panel"),
  terminal: plainScript("terminal"),
};

const UI_ARGUMENTS = [
  () => [],
  () => ["hello"],
  () => [42, "info"],
  () => [null, undefined],
  () => [{ toString: () => "object text" }, { style: "muted", id: "x" }],
  () => [Symbol("s"), { type: "override", text: "over" }],
  () => [{ label: "L", onClick: () => 1, style: null }],
  () => ["t", { style: undefined, key: 3 }],
  (log) => [watched(log, { label: "w", style: "s" }), watched(log, { style: "heading", gap: 1 })],
  (log) => [traced(log, { label: "p" }), traced(log, { style: "x" })],
  () => [JSON.parse('{"__proto__":{"a":1},"b":2}'), JSON.parse('{"__proto__":{"c":3}}')],
  () => [{ [Symbol("k")]: 1, v: 2 }, "ab"],
  () => ["ab", 5],
  () => [true, [1, 2]],
  () => [
    {
      get label() {
        throw new Error("no label");
      },
    },
  ],
];

test("the native ui constructors make what the script ones made", () => {
  for (const [name, script] of Object.entries(UI_SCRIPT)) {
    const native = ui[name];
    eq([native.name, native.length], [script.name, script.length], `ui.${name}: name and length`);
    for (let i = 0; i < UI_ARGUMENTS.length; i++) {
      same(native, script, UI_ARGUMENTS[i], `ui.${name} #${i}`);
    }
  }
});

test("h and layoutDiv keep the script's name and length", () => {
  eq([h.name, h.length], ["h", 2]);
  eq([layoutDiv.name, layoutDiv.length], ["layoutDiv", 3]);
  ok(ui.h === h, "ui.h is the native h");
});

test("deep children fail as the stack running out, not as a crash", () => {
  let deep = ["leaf"];
  for (let i = 0; i < 5000; i++) deep = [deep];
  let error;
  try {
    h("div", null, deep);
  } catch (caught) {
    error = caught;
  }
  ok(error instanceof RangeError, `a RangeError, got ${error}`);
});
