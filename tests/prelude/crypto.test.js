// crypto.getRandomValues, crypto.randomUUID and structuredClone.
import { eq, ok, throws } from "./support/assert.js";

test("crypto is frozen and has exactly two functions, no subtle", () => {
  ok(Object.isFrozen(crypto), "frozen");
  eq(Object.keys(crypto), ["getRandomValues", "randomUUID"]);
});

test("getRandomValues fills integer arrays up to 65536 bytes", () => {
  const kinds = [Int8Array, Uint8Array, Uint8ClampedArray, Int16Array, Uint16Array, Int32Array,
    Uint32Array, BigInt64Array, BigUint64Array];
  for (const Kind of kinds) {
    const array = new Kind(8);
    ok(crypto.getRandomValues(array) === array, `${Kind.name} is returned itself`);
    ok(new Uint8Array(array.buffer).some((b) => b !== 0), `${Kind.name} is filled`);
  }
  const full = new Uint32Array(16384);
  crypto.getRandomValues(full);
  const buffer = new Uint8Array(16);
  crypto.getRandomValues(new Uint8Array(buffer.buffer, 4, 4));
  eq([...buffer.slice(0, 4), ...buffer.slice(8)], new Array(12).fill(0), "only the view's bytes");
  ok(buffer.slice(4, 8).some((b) => b !== 0), "the view's bytes are filled");
});

test("getRandomValues refuses other types and larger arrays", () => {
  for (const value of [new Float32Array(2), new Float64Array(1), new DataView(new ArrayBuffer(2)),
    [1, 2], null, "x"]) {
    throws(() => crypto.getRandomValues(value), {
      name: "TypeMismatchError",
      message: "crypto.getRandomValues takes an integer typed array",
    });
  }
  throws(() => crypto.getRandomValues(new Uint32Array(16385)), {
    name: "QuotaExceededError",
    message: "crypto.getRandomValues fills at most 65536 bytes, not 65540",
  });
});

test("randomUUID is a version 4 UUID", () => {
  for (let i = 0; i < 64; i++) {
    const uuid = crypto.randomUUID();
    ok(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/.test(uuid), uuid);
  }
});

test("without a random source both functions throw its error", () => {
  host.randomUnavailable = true;
  throws(() => crypto.randomUUID(), { name: "InternalError", message: "crypto has no random source" });
  throws(() => crypto.getRandomValues(new Uint8Array(1)), { message: "crypto has no random source" });
});

test("structuredClone keeps cycles and shared parts", () => {
  const shared = { n: 1 };
  const value = { a: shared, b: shared, list: [shared] };
  value.self = value;
  const copy = structuredClone(value);
  ok(copy !== value && copy.self === copy, "the copy contains the copy");
  ok(copy.a === copy.b && copy.list[0] === copy.a && copy.a !== shared, "shared parts stay shared");
});

test("structuredClone copies each kind of value by its rule", () => {
  const buffer = new Uint8Array([1, 2, 3, 4]).buffer;
  const a = new Uint8Array(buffer, 1, 2);
  const b = new Uint16Array(buffer, 2, 1);
  const holes = [1, , 3];
  holes.extra = "kept";
  const copy = structuredClone({
    date: new Date(5),
    regexp: /a+/gi,
    map: new Map([[{ k: 1 }, "v"]]),
    set: new Set([1, "two"]),
    a,
    b,
    view: new DataView(buffer, 1, 3),
    holes,
    boxed: [Object(true), Object(2), Object("s")],
    big: 10n,
  });
  eq(copy.date.getTime(), 5);
  eq([copy.regexp.source, copy.regexp.flags], ["a+", "gi"]);
  eq([...copy.map.keys()][0].k, 1);
  eq([...copy.set], [1, "two"]);
  ok(copy.a.buffer === copy.b.buffer && copy.a.buffer !== buffer, "views share the copied buffer");
  eq([copy.a.byteOffset, copy.a.length, [...copy.a]], [1, 2, [2, 3]]);
  ok(copy.b instanceof Uint16Array && copy.view instanceof DataView, "types kept");
  eq([copy.view.byteOffset, copy.view.byteLength], [1, 3]);
  eq([1 in copy.holes, copy.holes.length, copy.holes.extra], [false, 3, "kept"]);
  eq(copy.boxed.map((x) => [typeof x, x.valueOf()]), [["object", true], ["object", 2], ["object", "s"]]);
  eq(typeof copy.big, "bigint");
});

test("structuredClone of errors keeps known kinds, message, stack and cause", () => {
  const abort = new Error("stopped");
  abort.name = "AbortError";
  const copy = structuredClone(abort);
  eq([copy.name, copy.message, copy instanceof Error], ["Error", "stopped", true]);
  const range = new RangeError("far", { cause: { why: 1 } });
  const rangeCopy = structuredClone(range);
  ok(rangeCopy instanceof RangeError, "a RangeError stays one");
  eq([rangeCopy.message, rangeCopy.stack, rangeCopy.cause], ["far", range.stack, { why: 1 }]);
});

test("structuredClone of a class instance is a plain object of its own fields", () => {
  class Point {
    constructor() {
      this.x = 1;
      this[Symbol("hidden")] = 2;
    }
    get sum() {
      return this.x;
    }
  }
  const source = new Point();
  Object.defineProperty(source, "y", { get: () => 5, enumerable: true });
  const copy = structuredClone(source);
  eq(Object.getPrototypeOf(copy) === Object.prototype, true);
  eq(Object.getOwnPropertyDescriptor(copy, "y").value, 5, "getters are read once");
  eq(Object.getOwnPropertySymbols(copy).length, 0);
  const proto = structuredClone(JSON.parse('{"__proto__":{"polluted":1}}'));
  eq([Object.keys(proto), proto.polluted, Object.getPrototypeOf(proto) === Object.prototype],
    [["__proto__"], undefined, true]);
});

test("structuredClone refuses what cannot be cloned", () => {
  const cases = [
    [Symbol("s"), "a symbol cannot be cloned"],
    [() => 1, "a function cannot be cloned"],
    [{ nested: [Promise.resolve()] }, "[object Promise] cannot be cloned"],
    [new WeakMap(), "[object WeakMap] cannot be cloned"],
    [new WeakSet(), "[object WeakSet] cannot be cloned"],
    [new WeakRef({}), "[object WeakRef] cannot be cloned"],
  ];
  for (const [value, message] of cases) {
    throws(() => structuredClone(value), { name: "DataCloneError", message });
  }
});
