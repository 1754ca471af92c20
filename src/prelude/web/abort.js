// Abort signals and their controller. A signal's `abort` is its own method, which the
// controller and the prelude's own calls use.
import { abortError } from "./bytes.js";
import { callReporting } from "../log.js";

export class AbortSignal {
  constructor() {
    this.aborted = false;
    this.reason = undefined;
    this.onabort = null;
    this.listeners = [];
  }

  addEventListener(type, fn) {
    if (type === "abort" && typeof fn === "function") this.listeners.push(fn);
  }

  removeEventListener(_type, fn) {
    this.listeners = this.listeners.filter((listener) => listener !== fn);
  }

  throwIfAborted() {
    if (this.aborted) throw this.reason;
  }

  abort(reason) {
    if (this.aborted) return;
    this.aborted = true;
    this.reason = reason === undefined || reason === null ? abortError() : reason;
    const event = { type: "abort", target: this };
    const listeners = this.listeners.slice();
    if (typeof this.onabort === "function") callReporting("an abort listener", this.onabort, [event]);
    for (let i = 0; i < listeners.length; i++) {
      callReporting("an abort listener", listeners[i], [event]);
    }
  }
}

export class AbortController {
  constructor() {
    this.signal = new AbortSignal();
  }

  abort(reason) {
    this.signal.abort(reason);
  }
}
