// structuredClone: a deep copy that keeps cycles and shared parts.
import { domError, TypedArray } from "./bytes.js";

export const ERROR_TYPES = {
  Error,
  EvalError,
  RangeError,
  ReferenceError,
  SyntaxError,
  TypeError,
  URIError,
};

export const UNCLONABLE = [Promise, WeakMap, WeakSet, WeakRef];

const objectToString = Object.prototype.toString;
const hasOwn = Object.hasOwn;
const keysOf = Object.keys;

const defineProperty = Object.defineProperty;

// Plain assignment would turn a "__proto__" member into a prototype change.
function put(copy, key, value) {
  if (key === "__proto__") {
    defineProperty(copy, key, { value, writable: true, enumerable: true, configurable: true });
  } else {
    copy[key] = value;
  }
}

function cannotClone(what) {
  return domError("DataCloneError", `${what} cannot be cloned`);
}

function copyBuffer(buffer, copies) {
  let copy = copies.get(buffer);
  if (copy === undefined) {
    copy = buffer.slice(0);
    copies.set(buffer, copy);
  }
  return copy;
}

function cloneValue(value, copies) {
  const type = typeof value;
  if (type === "symbol") throw cannotClone("a symbol");
  if (type === "function") throw cannotClone("a function");
  if (value === null || type !== "object") return value;
  const known = copies.get(value);
  if (known !== undefined) return known;

  if (Array.isArray(value)) {
    const copy = new Array(value.length);
    copies.set(value, copy);
    const keys = keysOf(value);
    for (let i = 0; i < keys.length; i++) put(copy, keys[i], cloneValue(value[keys[i]], copies));
    return copy;
  }
  if (value instanceof Date) return remember(value, new Date(value.getTime()), copies);
  if (value instanceof RegExp) return remember(value, new RegExp(value.source, value.flags), copies);
  if (value instanceof ArrayBuffer) return copyBuffer(value, copies);
  if (value instanceof DataView) {
    const buffer = copyBuffer(value.buffer, copies);
    return remember(value, new DataView(buffer, value.byteOffset, value.byteLength), copies);
  }
  if (value instanceof TypedArray) {
    const buffer = copyBuffer(value.buffer, copies);
    const Kind = value.constructor;
    return remember(value, new Kind(buffer, value.byteOffset, value.length), copies);
  }
  if (value instanceof Map) {
    const copy = new Map();
    copies.set(value, copy);
    for (const [key, item] of value) copy.set(cloneValue(key, copies), cloneValue(item, copies));
    return copy;
  }
  if (value instanceof Set) {
    const copy = new Set();
    copies.set(value, copy);
    for (const item of value) copy.add(cloneValue(item, copies));
    return copy;
  }
  if (value instanceof Error) return cloneError(value, copies);
  if (value instanceof Boolean) return remember(value, Object(value.valueOf()), copies);
  if (value instanceof Number) return remember(value, Object(value.valueOf()), copies);
  if (value instanceof String) return remember(value, Object(value.valueOf()), copies);
  for (let i = 0; i < UNCLONABLE.length; i++) {
    if (value instanceof UNCLONABLE[i]) throw cannotClone(objectToString.call(value));
  }
  const copy = {};
  copies.set(value, copy);
  const keys = keysOf(value);
  for (let i = 0; i < keys.length; i++) put(copy, keys[i], cloneValue(value[keys[i]], copies));
  return copy;
}

function remember(value, copy, copies) {
  copies.set(value, copy);
  return copy;
}

function cloneError(value, copies) {
  const name = value.name;
  const Kind = typeof name === "string" && hasOwn(ERROR_TYPES, name) ? ERROR_TYPES[name] : Error;
  const copy = new Kind(value.message);
  copies.set(value, copy);
  if (Kind === Error) copy.name = "Error";
  if (typeof value.stack === "string") copy.stack = value.stack;
  if (hasOwn(value, "cause")) copy.cause = cloneValue(value.cause, copies);
  return copy;
}

export function structuredClone(value) {
  return cloneValue(value, new Map());
}
