// Streams the development host feeds to a plugin ("stream/data", "stream/end"), never more
// than 1 MiB ahead of what the plugin acknowledged, and streams the plugin writes to it.
export const WINDOW = 1024 * 1024;

export class FeedStream {
  constructor(id, notify) {
    this.id = id;
    this.notify = notify;
    this.unacked = 0;
    this.queue = [];
    this.ended = false;
    this.closed = false;
    this.roomWaiters = [];
  }

  // Resolves when the plugin has room for more: a source awaits it before it reads on.
  room() {
    if (this.closed || this.queue.length === 0) return Promise.resolve();
    return new Promise((resolve) => this.roomWaiters.push(resolve));
  }

  push(bytes) {
    if (this.closed || this.ended) return;
    this.queue.push(bytes);
    this.pump();
  }

  pump() {
    while (this.queue.length > 0 && !this.closed) {
      const next = this.queue[0];
      // A chunk larger than the whole window still goes when nothing is outstanding.
      if (this.unacked > 0 && this.unacked + next.length > WINDOW) break;
      this.queue.shift();
      this.unacked += next.length;
      this.notify("stream/data", { stream: this.id, data: Buffer.from(next).toString("base64") });
    }
    if (this.queue.length === 0) {
      if (this.endPending !== undefined) this.finish(this.endPending);
      for (const wake of this.roomWaiters.splice(0)) wake();
    }
  }

  ack(bytes) {
    this.unacked = Math.max(0, this.unacked - (Number(bytes) || 0));
    this.pump();
  }

  end(error) {
    if (this.ended || this.closed) return;
    if (this.queue.length > 0) {
      this.endPending = error ?? null;
      return;
    }
    this.finish(error ?? null);
  }

  finish(error) {
    this.ended = true;
    this.endPending = undefined;
    this.notify("stream/end", error ? { stream: this.id, error } : { stream: this.id });
  }

  // The plugin gave up reading.
  close() {
    this.closed = true;
    this.queue = [];
    for (const wake of this.roomWaiters.splice(0)) wake();
    this.onClose?.();
  }
}
