// Installs the web globals, replacing any the engine provides. The set is exactly this one;
// `Headers` is the network api's, given as a global too. `URL` and `URLSearchParams` are made at
// their first read, from a module loaded then.
import { now } from "../natives.js";
import { setTimeout, setInterval, clearTimer, queueMicrotask } from "./timers.js";
import { TextEncoder, TextDecoder } from "./encoding.js";
import { btoa, atob } from "./base64.js";
import { AbortController, AbortSignal } from "./abort.js";
import { crypto } from "./crypto.js";
import { structuredClone } from "./clone.js";
import { Headers } from "./headers.js";
import { stateOf } from "../features/runtime.js";

export function installWebGlobals(global) {
  const define = (name, value) => {
    Object.defineProperty(global, name, { value, writable: true, enumerable: false, configurable: true });
  };
  define("setTimeout", setTimeout);
  define("setInterval", setInterval);
  define("clearTimeout", clearTimer);
  define("clearInterval", clearTimer);
  define("queueMicrotask", queueMicrotask);
  define("performance", { now: () => now(), timeOrigin: Date.now() - now() });
  define("TextEncoder", TextEncoder);
  define("TextDecoder", TextDecoder);
  define("btoa", btoa);
  define("atob", atob);
  define("AbortController", AbortController);
  define("AbortSignal", AbortSignal);
  define("crypto", crypto);
  define("structuredClone", structuredClone);
  define("Headers", Headers);
  for (const name of ["URL", "URLSearchParams"]) defineLazy(global, name, () => stateOf("url")[name]);
  // The engine's own web global outside the set.
  delete global.DOMException;
}

// A global whose value is made at its first read, then kept as a plain one. Writing it first
// keeps what was written, as for any other global.
function defineLazy(global, name, make) {
  const keep = (value) => {
    Object.defineProperty(global, name, { value, writable: true, enumerable: false, configurable: true });
    return value;
  };
  Object.defineProperty(global, name, {
    get: () => keep(make()),
    set: keep,
    enumerable: false,
    configurable: true,
  });
}
