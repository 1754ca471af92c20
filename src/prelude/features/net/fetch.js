// fetch through the host: the request goes out as "host/net.fetch", the body whole as base64 or
// streamed through a write stream while the request is out, and the answer names the read
// stream of the response's body.
import { b64Encode } from "../../natives.js";
import { outgoing, cancel, has, refusal } from "../../rpc.js";
import { rejected } from "../brokers/call.js";
import { report } from "../../log.js";
import { fatal } from "../../fatal.js";
import { toBytes, abortError } from "../../web/bytes.js";
import { Headers } from "../../web/headers.js";
import { stateOf } from "../runtime.js";
import { WriteStream } from "../streams/write_stream.js";
import { emptyStream } from "../streams/read_stream.js";

const isView = ArrayBuffer.isView;

function isObject(value) {
  return value !== null && typeof value === "object";
}

export class Response {
  constructor(answer, body) {
    const status = Number(answer.status);
    this.status = status;
    this.statusText = typeof answer.statusText === "string" ? answer.statusText : "";
    this.ok = status >= 200 && status <= 299;
    this.url = typeof answer.url === "string" ? answer.url : "";
    this.headers = new Headers(isObject(answer.headers) ? answer.headers : undefined);
    this.body = body;
  }

  text() {
    return this.body.text();
  }

  json() {
    return this.body.json();
  }

  bytes() {
    return this.body.bytes();
  }

  // The same bytes as `bytes`, not an ArrayBuffer.
  arrayBuffer() {
    return this.body.bytes();
  }
}

function isWhole(body) {
  return typeof body === "string" || body instanceof ArrayBuffer || isView(body);
}

function isIterable(body) {
  return (
    isObject(body) &&
    (typeof body[Symbol.iterator] === "function" || typeof body[Symbol.asyncIterator] === "function")
  );
}

// Writes each chunk and waits for the host to take it; stops quietly, without closing, once the
// signal was aborted.
async function pump(body, writer, signal) {
  const aborted = () => signal !== undefined && signal !== null && signal.aborted;
  try {
    for await (const chunk of body) {
      if (aborted()) return;
      await writer.write(chunk);
    }
    if (aborted()) return;
    await writer.close();
  } catch (error) {
    if (fatal(error)) throw error;
    if (!aborted()) report("sending a request body", error);
  }
}

export function fetchUrl(url, init) {
  if (!has("net")) return rejected(refusal("net"));
  const options = isObject(init) ? init : {};
  const signal = isObject(options.signal) ? options.signal : undefined;
  if (signal !== undefined && signal.aborted) return rejected(signal.reason);

  let headers;
  try {
    headers = new Headers(options.headers).toJSON();
  } catch (error) {
    if (fatal(error)) throw error;
    return rejected(error);
  }
  const params = {
    __proto__: null,
    url: String(url),
    method: (options.method === undefined || options.method === null ? "GET" : String(options.method)).toUpperCase(),
    headers,
  };
  const body = options.body;
  const table = stateOf("streams").streams;
  let writer = null;
  if (body === undefined || body === null) {
    // no body
  } else if (isWhole(body)) {
    params.body = b64Encode(toBytes(body));
  } else if (isIterable(body)) {
    writer = new WriteStream(table.bodyId());
    params.bodyStream = writer.id;
  } else {
    return rejected(new TypeError("a request body is a string, bytes, or an iterable of them"));
  }

  const call = outgoing("host/net.fetch", params);
  let onAbort = null;
  if (signal !== undefined) {
    onAbort = () => cancel(call.id, signal.reason === undefined ? abortError() : signal.reason);
    signal.addEventListener("abort", onAbort);
  }
  if (writer !== null) pump(body, writer, signal);

  return call.promise.then(
    (answer) => {
      if (onAbort !== null) signal.removeEventListener("abort", onAbort);
      if (!isObject(answer)) throw new TypeError("host/net.fetch answered without a response");
      const stream = typeof answer.stream === "string" ? table.opened(answer.stream) : emptyStream();
      const response = new Response(answer, stream);
      if (signal !== undefined) cancelOnAbort(stream, signal);
      return response;
    },
    (error) => {
      if (onAbort !== null) signal.removeEventListener("abort", onAbort);
      throw error;
    },
  );
}

// After the answer, an abort gives the body up. The listener goes once the body is done, so a
// long-lived signal does not gather one per fetch.
function cancelOnAbort(stream, signal) {
  if (signal.aborted) {
    stream.cancel();
    return;
  }
  if (stream.ended && stream.head >= stream.chunks.length && stream.table === null) return;
  const onAbort = () => stream.cancel();
  signal.addEventListener("abort", onAbort);
  stream.finished = () => signal.removeEventListener("abort", onAbort);
}
