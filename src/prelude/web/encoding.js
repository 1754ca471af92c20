// UTF-8 text encoding and decoding, with streaming and the byte order mark rules.
import { utf8Encode, utf8Decode } from "../natives.js";
import { toBytes } from "./bytes.js";

export const UTF8_LABELS = ["utf-8", "utf8", "unicode-1-1-utf-8"];

// Large texts are converted a slice at a time, so that the engine can stop a turn that runs past
// its busy limit between two slices instead of after the whole conversion.
const SLICE_UNITS = 1 << 18;
const SLICE_BYTES = 1 << 20;
const sliceText = Function.prototype.call.bind(String.prototype.slice);
const unitAt = Function.prototype.call.bind(String.prototype.charCodeAt);
const setBytes = Function.prototype.call.bind(Uint8Array.prototype.set);
const subarray = Function.prototype.call.bind(Uint8Array.prototype.subarray);
const joinTexts = Function.prototype.call.bind(Array.prototype.join);
const ArrayClass = Array;
const Uint8ArrayClass = Uint8Array;

function encodeInSlices(text) {
  const parts = new ArrayClass();
  let total = 0;
  for (let at = 0; at < text.length; ) {
    let end = at + SLICE_UNITS < text.length ? at + SLICE_UNITS : text.length;
    // A surrogate pair is never cut in two.
    const last = unitAt(text, end - 1);
    if (end < text.length && last >= 0xd800 && last <= 0xdbff) end -= 1;
    const part = utf8Encode(sliceText(text, at, end));
    parts[parts.length] = part;
    total += part.length;
    at = end;
  }
  const bytes = new Uint8ArrayClass(total);
  let offset = 0;
  for (let i = 0; i < parts.length; i++) {
    setBytes(bytes, parts[i], offset);
    offset += parts[i].length;
  }
  return bytes;
}

export class TextEncoder {
  get encoding() {
    return "utf-8";
  }

  encode(text = "") {
    const whole = String(text);
    return whole.length <= SLICE_UNITS ? utf8Encode(whole) : encodeInSlices(whole);
  }
}

function decodeInSlices(bytes, fatal) {
  const parts = new ArrayClass();
  for (let at = 0; at < bytes.length; ) {
    let end = at + SLICE_BYTES < bytes.length ? at + SLICE_BYTES : bytes.length;
    // A character's bytes are never cut in two: an incomplete one goes with the next slice.
    if (end < bytes.length) end -= incompleteTail(subarray(bytes, at, end));
    parts[parts.length] = utf8Decode(subarray(bytes, at, end), fatal);
    at = end;
  }
  return joinTexts(parts, "");
}

// How many bytes at the end begin a character that is not complete yet.
export function incompleteTail(bytes) {
  const length = bytes.length;
  for (let looked = 1; looked <= 3 && looked <= length; looked++) {
    const byte = bytes[length - looked];
    if ((byte & 0xc0) === 0x80) continue;
    const needs = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1;
    return needs > looked ? looked : 0;
  }
  return 0;
}

export class TextDecoder {
  constructor(label = "utf-8", options = undefined) {
    const name = String(label).trim().toLowerCase();
    if (!UTF8_LABELS.includes(name)) {
      throw new RangeError(`the encoding ${label} is not supported; only UTF-8 is`);
    }
    const given = options !== undefined && options !== null;
    this.fatal = given && Boolean(options.fatal);
    this.ignoreBOM = given && Boolean(options.ignoreBOM);
    this.pending = null;
    this.started = false;
  }

  get encoding() {
    return "utf-8";
  }

  decode(input = undefined, options = undefined) {
    let bytes = input === undefined ? new Uint8Array(0) : toBytes(input);
    if (this.pending !== null) {
      const joined = new Uint8Array(this.pending.length + bytes.length);
      joined.set(this.pending, 0);
      joined.set(bytes, this.pending.length);
      bytes = joined;
      this.pending = null;
    }
    const stream = options !== undefined && options !== null && Boolean(options.stream);
    if (stream) {
      const tail = incompleteTail(bytes);
      if (tail > 0) {
        this.pending = bytes.slice(bytes.length - tail);
        bytes = bytes.subarray(0, bytes.length - tail);
      }
    }
    const started = this.started;
    // A call without `stream` ends the stream, even when its bytes fail to decode.
    this.started = stream ? started || bytes.length > 0 : false;
    const text = bytes.length <= SLICE_BYTES ? utf8Decode(bytes, this.fatal) : decodeInSlices(bytes, this.fatal);
    if (!started && !this.ignoreBOM && text.charCodeAt(0) === 0xfeff) return text.slice(1);
    return text;
  }
}
