// Installs the web globals, replacing any the engine provides. The set is exactly this one;
// `Headers` is the network api's, given as a global too.
import { now } from "../natives.js";
import { setTimeout, setInterval, clearTimer, queueMicrotask } from "./timers.js";
import { TextEncoder, TextDecoder } from "./encoding.js";
import { btoa, atob } from "./base64.js";
import { AbortController, AbortSignal } from "./abort.js";
import { crypto } from "./crypto.js";
import { structuredClone } from "./clone.js";
import { Headers } from "./headers.js";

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
}
