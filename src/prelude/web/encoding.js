// UTF-8 text encoding and decoding, with streaming and the byte order mark rules.
import { utf8Encode, utf8Decode } from "../natives.js";
import { toBytes } from "./bytes.js";

export const UTF8_LABELS = ["utf-8", "utf8", "unicode-1-1-utf-8"];

export class TextEncoder {
  get encoding() {
    return "utf-8";
  }

  encode(text = "") {
    return utf8Encode(String(text));
  }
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
    const text = utf8Decode(bytes, this.fatal);
    if (!started && !this.ignoreBOM && text.charCodeAt(0) === 0xfeff) return text.slice(1);
    return text;
  }
}
