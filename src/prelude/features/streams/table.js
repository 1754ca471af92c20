// The read streams by id. A stream is made the first time either side names its id: data the
// host sends before the answer that names it waits in the stream for its reader.
//
// Ids this side gave up are remembered for a while, so that data still in flight for one is
// dropped instead of making a stream nobody reads. The memory is bounded: the oldest go first.
import { ReadStream, emptyStream } from "./read_stream.js";
import { notify } from "../../rpc.js";

const REMEMBERED = 256;

export class StreamTable extends Map {
  constructor() {
    super();
    this.given = new Set(); // ids given up, oldest first
    this.nextBody = 1; // "body-{n}" ids of request bodies, counted per runtime
  }

  // The stream of an id, made now if nobody named it yet; null for an id this side gave up,
  // whose data is dropped.
  named(id) {
    let stream = this.get(id);
    if (stream !== undefined) return stream;
    if (this.given.has(id)) return null;
    stream = new ReadStream(this, id);
    this.set(id, stream);
    return stream;
  }

  // The stream an answer names, for its reader: an ended empty one when the id was given up.
  opened(id) {
    return this.named(id) ?? emptyStream(id);
  }

  // Takes a stream out of the table; `remember` keeps its id among those given up.
  forget(id, remember) {
    this.delete(id);
    if (remember) this.remember(id);
  }

  remember(id) {
    this.given.delete(id);
    this.given.add(id);
    if (this.given.size > REMEMBERED) this.given.delete(this.given.values().next().value);
  }

  // Gives up the stream of an id, read or not: the stream of an answer that came for a call
  // this side had cancelled.
  giveUp(id) {
    const stream = this.get(id);
    if (stream !== undefined) {
      stream.cancel();
      return;
    }
    if (this.given.has(id)) return;
    this.forget(id, true);
    notify("host/stream.close", { __proto__: null, stream: id });
  }

  // The host ended a stream this side gave up: no more data can come for it.
  ended(id) {
    this.given.delete(id);
  }

  bodyId() {
    return `body-${this.nextBody++}`;
  }
}
