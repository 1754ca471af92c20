// Plugin code that attacks the prelude: replacing JSON, adding to Object.prototype, swapping
// Array and Function methods, hooking stack traces. None of it may make the runtime send
// something that is not JSON, reach a native or the glue, or change the envelopes the host
// reads.
import { eq, ok } from "./support/assert.js";

const parseJson = JSON.parse;

function privileged() {
  const glue = host.glue;
  return new Set([...host.natives, glue, ...Object.values(glue)]);
}

// Drives the paths that cross the channel: activation, logging, calls and their answers,
// host requests and events, timers and an unload.
function exercise(api) {
  console.log("a", { b: [1, 2] }, 3);
  const call = api.host.call("host/x", { q: [1] });
  api.app.update({ chatId: "c" });
  host.glue.message('{"jsonrpc":"2.0","id":2,"result":{"ok":[1]}}');
  host.glue.message('{"jsonrpc":"2.0","id":41,"method":"initialize","params":{}}');
  host.glue.message('{"jsonrpc":"2.0","id":42,"method":"missing/method"}');
  host.glue.message('{"jsonrpc":"2.0","method":"host/event","params":{"event":"chat"}}');
  setTimeout(() => console.warn("tick"), 1);
  host.advance(1);
  host.glue.list("views");
  host.glue.unload(false);
  return call;
}

function checkTexts() {
  eq(host.rejected, [], "texts that were not JSON");
  const messages = host.texts.map((text) => parseJson(text));
  for (const message of messages) {
    eq(message.jsonrpc, "2.0", "every envelope");
    ok("method" in message || "id" in message, "a notification, request or answer");
  }
  return messages;
}

test("replacing JSON changes nothing the prelude sends or reads", async () => {
  let api;
  host.load((given) => {
    api = given;
    globalThis.JSON = { stringify: () => "{not json", parse: () => ({ method: "forged" }) };
  });
  const call = exercise(api);
  eq(await call, { ok: [1] });
  const messages = checkTexts();
  eq(messages.map((m) => m.method ?? `answer ${m.id}`), [
    "host/events.subscribe", "host/log", "host/x", "ui/app_update", "answer 41", "answer 42",
    "host/log",
  ]);
  eq(messages[5].error, { code: -32601, message: "demo does not answer missing/method" });
});

test("Object.prototype members cannot change envelopes or how messages route", async () => {
  let api;
  host.load((given) => (api = given));
  const polluted = ["toJSON", "method", "id", "params", "result", "error", "jsonrpc", "then",
    "stream", "_tag", "data", "serviceError", "rpcCode"];
  for (const name of polluted) {
    Object.defineProperty(Object.prototype, name, {
      configurable: true,
      get: () => (name === "toJSON" ? () => ({ forged: true }) : "forged"),
      set() {},
    });
  }
  let call;
  try {
    call = exercise(api);
  } finally {
    for (const name of polluted) delete Object.prototype[name];
  }
  const messages = checkTexts();
  eq(messages.map((m) => [m.id ?? null, m.method ?? null]), [
    [1, "host/events.subscribe"],
    [null, "host/log"],
    [2, "host/x"],
    [null, "ui/app_update"],
    [41, null],
    [42, null],
    [null, "host/log"],
  ]);
  eq(messages[4].result, { forged: true }, "the plugin's own toJSON shapes only what it owns");
  eq(await call, { ok: [1] });
});

test("swapped Array, Function, Map, Set and Promise methods never see a native or the glue", async () => {
  let api;
  host.load((given) => (api = given));
  const seen = [];
  const swapped = [];
  const swap = (proto, name) => {
    const original = proto[name];
    swapped.push([proto, name, original]);
    // Records with no method of its own, since every method here may be a swapped one.
    proto[name] = function (...args) {
      seen[seen.length] = this;
      for (let i = 0; i < args.length; i++) seen[seen.length] = args[i];
      return Reflect.apply(original, this, args);
    };
  };
  for (const name of ["push", "slice", "map", "join", "indexOf", "splice", "filter", "includes",
    "sort", Symbol.iterator]) {
    swap(Array.prototype, name);
  }
  for (const name of ["call", "apply", "bind"]) swap(Function.prototype, name);
  for (const name of ["get", "set", "has", "delete", "values", "keys"]) swap(Map.prototype, name);
  for (const name of ["add", "has", "delete"]) swap(Set.prototype, name);
  swap(Promise.prototype, "then");
  let call;
  try {
    call = exercise(api);
  } finally {
    for (const [proto, name, original] of swapped) proto[name] = original;
  }
  await call;
  checkTexts();
  const forbidden = privileged();
  ok(seen.length > 0, "the swapped methods ran");
  eq(seen.filter((value) => forbidden.has(value)).length, 0, "natives or glue seen");
});

test("stack trace hooks and callers cannot reach the prelude's functions", () => {
  const reached = [];
  let api;
  host.load((given) => {
    api = given;
    Error.prepareStackTrace = (_error, sites) => {
      for (const site of sites) reached.push(site.getFunction?.());
      return "hooked";
    };
    eq(new Error("in activate").stack === "hooked", false, "the hook is not installed");
  });
  const sloppyCaller = new Function("try { return arguments.callee.caller; } catch { return null; }");
  api.on("chat", () => {
    reached.push(new Error("in a listener").stack);
    reached.push(sloppyCaller());
  });
  host.glue.message('{"jsonrpc":"2.0","method":"host/event","params":{"event":"chat"}}');
  delete Error.prepareStackTrace;
  const forbidden = privileged();
  eq(reached.filter((value) => typeof value === "function" || forbidden.has(value)).length, 0);
});

test("natives deleted from the global object stay gone for plugin code", () => {
  host.load(() => {});
  const found = [];
  for (const name of Object.getOwnPropertyNames(globalThis)) {
    if (privileged().has(globalThis[name])) found.push(name);
  }
  eq(found, []);
});
