// A stream the host fills: chunks queue until a reader takes them, and taking one acknowledges
// its bytes to the host, which sends at most 1 MiB beyond what was acknowledged. A stream nobody
// reads therefore stalls at the host, and its queue never holds more than that window.
import { parse, utf8Encode } from "../../natives.js";
import { notify } from "../../rpc.js";
import { concat } from "../../web/bytes.js";
import { TextDecoder } from "../../web/encoding.js";
import { splitLines } from "./lines.js";

const DONE = Object.freeze({ done: true, value: undefined });

export class ReadStream {
  // `table` is the stream table the stream leaves at its end; null for a stream that was never
  // in one (the empty body of a response without a stream).
  constructor(table, id) {
    this.id = id;
    this.table = table;
    this.chunks = [];
    this.head = 0; // chunks before it were taken
    this.queued = 0; // bytes queued and not yet taken
    this.ended = false;
    this.cancelled = false;
    this.error = null;
    this.waiters = [];
    this.finished = null; // called once when the stream leaves: its end read, or cancelled
  }

  // One chunk from the host; dropped once the stream ended.
  push(chunk, size) {
    if (this.ended) return;
    this.chunks.push({ chunk, size });
    this.queued += size;
    this.wake();
  }

  // The host's end, with its error text when the stream failed.
  end(error) {
    if (this.ended) return;
    this.ended = true;
    this.error = error === undefined || error === null ? null : String(error);
    this.wake();
  }

  // Every waiting reader tries again, in the order they came; each takes at most one chunk and
  // waits again when there is none left for it.
  wake() {
    const waiters = this.waiters;
    if (waiters.length === 0) return;
    this.waiters = [];
    for (let i = 0; i < waiters.length; i++) this.attempt(waiters[i]);
  }

  attempt(waiter) {
    if (this.head < this.chunks.length) {
      waiter.resolve(this.take());
    } else if (this.ended) {
      this.leave();
      if (this.error !== null && !this.cancelled) waiter.reject(new Error(this.error));
      else waiter.resolve(null);
    } else {
      this.waiters.push(waiter);
    }
  }

  take() {
    const entry = this.chunks[this.head];
    this.chunks[this.head] = undefined;
    this.head++;
    if (this.head === this.chunks.length) {
      this.chunks = [];
      this.head = 0;
    } else if (this.head >= 64 && this.head * 2 >= this.chunks.length) {
      this.chunks = this.chunks.slice(this.head);
      this.head = 0;
    }
    this.queued -= entry.size;
    if (this.id !== null) notify("host/stream.ack", { __proto__: null, stream: this.id, bytes: entry.size });
    return entry.chunk;
  }

  // The stream is done: out of the table, and whoever waited for its end hears of it once.
  leave() {
    if (this.table !== null && this.table.get(this.id) === this) this.table.delete(this.id);
    const finished = this.finished;
    if (finished !== null) {
      this.finished = null;
      finished();
    }
  }

  // The host sent something this side cannot read: the host is told to stop, and the reader
  // gets the chunks queued so far, then the error, never the broken chunk.
  fail(message) {
    if (this.ended) return;
    if (this.table !== null) this.table.remember(this.id);
    notify("host/stream.close", { __proto__: null, stream: this.id });
    this.end(message);
  }

  // The next chunk, or null at the end; rejects with the host's error text after the last one.
  read() {
    if (this.head < this.chunks.length) return Promise.resolve(this.take());
    return new Promise((resolve, reject) => this.attempt({ resolve, reject }));
  }

  // Gives the stream up: queued chunks go, the host is told (unless it ended the stream itself),
  // and waiting readers get null. A stream the host already ended still lets go of its queue,
  // so leaving a finished body early keeps nothing.
  cancel() {
    if (this.cancelled) return;
    const open = !this.ended;
    this.ended = true;
    this.cancelled = true;
    this.chunks = [];
    this.head = 0;
    this.queued = 0;
    if (this.table !== null && this.table.get(this.id) === this) this.table.forget(this.id, open);
    if (open && this.id !== null) notify("host/stream.close", { __proto__: null, stream: this.id });
    this.leave();
    this.wake();
  }

  [Symbol.asyncIterator]() {
    const stream = this;
    return {
      next() {
        return stream.read().then((value) => (value === null ? DONE : { done: false, value }));
      },
      // Leaving a loop early (break, return, a throw in its body) gives the stream up.
      return(value) {
        stream.cancel();
        return Promise.resolve({ done: true, value });
      },
      [Symbol.asyncIterator]() {
        return this;
      },
    };
  }

  async bytes() {
    const parts = [];
    let total = 0;
    for (;;) {
      const chunk = await this.read();
      if (chunk === null) break;
      const bytes = typeof chunk === "string" ? utf8Encode(chunk) : chunk;
      parts.push(bytes);
      total += bytes.length;
    }
    return parts.length === 1 ? parts[0] : concat(parts, total);
  }

  async text() {
    return new TextDecoder().decode(await this.bytes());
  }

  async json() {
    return parse(await this.text());
  }

  lines() {
    return splitLines(this);
  }
}

// A stream that is over before it began: the body of a response that named no stream, or of one
// whose stream this side had already given up.
export function emptyStream(id = null) {
  const stream = new ReadStream(null, id);
  stream.ended = true;
  return stream;
}
