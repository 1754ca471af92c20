// Byte conversions and web-style errors shared by the web globals and the api.
import { utf8Encode } from "../natives.js";

const TypedArray = Object.getPrototypeOf(Uint8Array);
const isView = ArrayBuffer.isView;

// One value as a Uint8Array: views share the memory of what they are given.
export function toBytes(value) {
  if (value instanceof Uint8Array) return value;
  if (isView(value)) return new Uint8Array(value.buffer, value.byteOffset, value.byteLength);
  if (value instanceof ArrayBuffer) return new Uint8Array(value);
  if (typeof value === "string") return utf8Encode(value);
  throw new TypeError("expected a string, an ArrayBuffer or a typed array");
}

export function concat(chunks, total) {
  const out = new Uint8Array(total);
  let at = 0;
  for (let i = 0; i < chunks.length; i++) {
    out.set(chunks[i], at);
    at += chunks[i].length;
  }
  return out;
}

export function domError(name, message) {
  const error = new Error(message);
  error.name = name;
  return error;
}

export function abortError() {
  return domError("AbortError", "the operation was aborted");
}

export { TypedArray };
