// The web globals are exactly the set the prelude installs; there is no global fetch.
import { eq } from "./support/assert.js";

test("the web globals the prelude installs", () => {
  const expected = {
    setTimeout: "function", setInterval: "function", clearTimeout: "function",
    clearInterval: "function", queueMicrotask: "function", performance: "object",
    TextEncoder: "function", TextDecoder: "function", btoa: "function", atob: "function",
    AbortController: "function", AbortSignal: "function", crypto: "object",
    structuredClone: "function", Headers: "function", console: "object",
    URL: "function", URLSearchParams: "function",
  };
  for (const [name, type] of Object.entries(expected)) eq(typeof globalThis[name], type, name);
  eq(clearTimeout === clearInterval, true, "one function clears both kinds");
  for (const name of ["fetch", "Response", "__glue", "navigator", "require", "process", "DOMException"]) {
    eq(name in globalThis, false, name);
  }
});
