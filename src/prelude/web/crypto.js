// crypto.getRandomValues and crypto.randomUUID, from the runtime's random source.
import { randomBytes, freeze } from "../natives.js";
import { domError } from "./bytes.js";

export const INTEGER_ARRAYS = [
  Int8Array,
  Uint8Array,
  Uint8ClampedArray,
  Int16Array,
  Uint16Array,
  Int32Array,
  Uint32Array,
  BigInt64Array,
  BigUint64Array,
];

const LIMIT = 65536;

function isIntegerArray(value) {
  for (let i = 0; i < INTEGER_ARRAYS.length; i++) {
    if (value instanceof INTEGER_ARRAYS[i]) return true;
  }
  return false;
}

export function getRandomValues(array) {
  if (!isIntegerArray(array)) {
    throw domError("TypeMismatchError", "crypto.getRandomValues takes an integer typed array");
  }
  const byteLength = array.byteLength;
  if (byteLength > LIMIT) {
    throw domError(
      "QuotaExceededError",
      `crypto.getRandomValues fills at most ${LIMIT} bytes, not ${byteLength}`,
    );
  }
  new Uint8Array(array.buffer, array.byteOffset, byteLength).set(randomBytes(byteLength));
  return array;
}

const HEX = [];
for (let i = 0; i < 256; i++) HEX.push((i < 16 ? "0" : "") + i.toString(16));

export function randomUUID() {
  const b = randomBytes(16);
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  let out = "";
  for (let i = 0; i < 16; i++) {
    if (i === 4 || i === 6 || i === 8 || i === 10) out += "-";
    out += HEX[b[i]];
  }
  return out;
}

export const crypto = freeze({ getRandomValues, randomUUID });
