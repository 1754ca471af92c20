// Read streams by id, fed by the host's "stream/data" and "stream/end". They outlive an unload:
// a stream the old code opened still ends, and the "body-{n}" counter never resets.
import { b64Decode } from "../natives.js";
import { fatal } from "../fatal.js";
import { StreamTable } from "./streams/table.js";

// A text chunk counts for its UTF-8 bytes in the host's window.
export function utf8Length(text) {
  let bytes = text.length;
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code < 0x80) continue;
    if (code < 0x800) bytes += 1;
    else if (code >= 0xd800 && code <= 0xdbff && i + 1 < text.length) {
      const next = text.charCodeAt(i + 1);
      if (next >= 0xdc00 && next <= 0xdfff) {
        bytes += 2; // a pair: two units, four bytes
        i++;
      } else bytes += 2;
    } else bytes += 2;
  }
  return bytes;
}

function streamId(params, method) {
  const id = params.stream;
  if (typeof id !== "string") throw new TypeError(`${method} names no stream`);
  return id;
}

function streamData(state, params) {
  const id = streamId(params, "stream/data");
  const table = state.streams;
  if (typeof params.text === "string") {
    const stream = table.named(id);
    if (stream !== null) stream.push(params.text, utf8Length(params.text));
    return;
  }
  const data = params.data;
  let bytes;
  try {
    if (data !== undefined && data !== null && typeof data !== "string") throw new TypeError("not a text");
    bytes = data === undefined || data === null ? new Uint8Array(0) : b64Decode(data);
  } catch (error) {
    if (fatal(error)) throw error;
    const message = `stream/data for ${id} holds data that is not base64`;
    table.named(id)?.fail(message);
    throw new TypeError(message);
  }
  const stream = table.named(id);
  if (stream !== null) stream.push(bytes, bytes.length);
}

function streamEnd(state, params) {
  const id = streamId(params, "stream/end");
  const table = state.streams;
  const error = params.error;
  const stream = table.get(id);
  if (stream !== undefined) stream.end(error);
  else if (table.given.has(id)) table.ended(id);
  else table.named(id).end(error);
}

export default {
  name: "streams",
  state: () => ({ streams: new StreamTable() }),
  unload() {},
  notifications: { "stream/data": streamData, "stream/end": streamEnd },
};
