// Services between plugins: providing and answering calls, consuming through the host,
// cancellation both ways, events, availability and `when` handlers.
import { eq, ok, throws, rejects } from "./support/assert.js";

function activated() {
  let api;
  host.load((given) => {
    api = given;
  });
  host.take(); // the event subscription
  return api;
}

const DEF = {
  name: "notes",
  version: "1.0.0",
  json: {
    methods: {
      find: {
        params: { type: "object" },
        result: { type: "object" },
        errors: [{ type: "object", properties: { _tag: { type: "string", const: "NotFound" } } }],
      },
    },
    events: { changed: { type: "object" } },
  },
};

// Provides a service and answers the host's acceptance; gives the handle.
async function provided(api, impl, def = { ...DEF }) {
  const pending = api.services.provide(def, impl);
  const [announce] = host.take();
  host.message({ jsonrpc: "2.0", id: announce.id, result: {} });
  return pending;
}

function call(id, method, params, extra = {}) {
  host.message({ jsonrpc: "2.0", id, method: "services/call", params: { name: "notes", method, params, ...extra } });
}

function answers() {
  return host.take().filter((m) => m.method === undefined);
}

test("provide checks its arguments, announces the contract and resolves with a handle", async () => {
  const api = activated();
  throws(() => api.services.provide({ name: 1 }, {}), {
    name: "TypeError",
    message: "provide takes a definition and its implementation object",
  });
  throws(() => api.services.provide({ name: "x" }, null), { name: "TypeError" });
  eq(host.take(), [], "a refused provide sends nothing");

  const bare = { name: "bare", version: "2" };
  const pending = api.services.provide(bare, {});
  const [announce] = host.take();
  eq(announce.method, "host/services.provide");
  eq(announce.params, { name: "bare", version: "2", access: "any", methods: {}, events: {} });
  eq(typeof bare.error, "function", "the definition gets the default error factory");
  host.message({ jsonrpc: "2.0", id: announce.id, result: {} });
  const handle = await pending;
  eq(Object.keys(handle), ["error", "emit", "remove"]);

  api.services.provide({ ...DEF, access: ["b"] }, {});
  eq(host.take()[0].params, {
    name: "notes",
    version: "1.0.0",
    access: ["b"],
    methods: DEF.json.methods,
    events: DEF.json.events,
  });
});

test("a refused provide rejects with the host's error and the service still answers", async () => {
  const api = activated();
  const pending = api.services.provide({ ...DEF }, { find: () => "here" });
  const [announce] = host.take();
  host.message({
    jsonrpc: "2.0",
    id: announce.id,
    error: { code: -32000, message: "no", data: { code: "PermissionNotGranted", message: "not declared" } },
  });
  await rejects(pending, { name: "PermissionNotGranted", message: "not declared", code: -32000 });
  call(7, "find", {});
  await host.idle();
  eq(answers(), [{ jsonrpc: "2.0", id: 7, result: "here" }]);
});

test("a call runs the method as a plain function with its params, caller and signal", async () => {
  const api = activated();
  const seen = [];
  await provided(api, {
    find(params, context) {
      seen.push([this, params, context.caller, context.signal.aborted]);
      return { found: params.q ?? null };
    },
  });
  call(5, "find", { q: "a" }, { caller: { plugin: "b", id: "test.b" } });
  call(6, "find", undefined);
  await host.idle();
  eq(seen, [
    [undefined, { q: "a" }, { plugin: "b", id: "test.b" }, false],
    [undefined, {}, {}, false],
  ]);
  eq(answers(), [
    { jsonrpc: "2.0", id: 5, result: { found: "a" } },
    { jsonrpc: "2.0", id: 6, result: { found: null } },
  ]);
});

test("failures of a provider's method answer with the code their kind gives", async () => {
  const api = activated();
  const handle = await provided(api, {
    declared: () => {
      throw handle.error("NotFound", { id: 3 });
    },
    tagReplaced: async () => {
      throw handle.error("NotFound", { _tag: "Other" });
    },
    plainDeclared: async () => {
      throw { _tag: "NotFound", id: 4 };
    },
    plainUndeclared: () => {
      throw { _tag: "Mystery", id: 4 };
    },
    plain: () => Promise.reject("just text"),
    coded: () => {
      const error = new Error("busy");
      error.rpcCode = -32001;
      throw error;
    },
    broken: () => {
      throw new RangeError("broke");
    },
    notAFunction: 3,
  }, {
    ...DEF,
    json: {
      methods: {
        plainDeclared: DEF.json.methods.find,
        plainUndeclared: DEF.json.methods.find,
      },
    },
  });
  const methods = ["declared", "tagReplaced", "plainDeclared", "plainUndeclared", "plain", "coded", "broken"];
  methods.forEach((method, i) => call(10 + i, method, {}));
  call(20, "notAFunction", {});
  call(21, "toString", {});
  call(22, "constructor", {});
  host.message({ jsonrpc: "2.0", id: 23, method: "services/call", params: { name: "other", method: "find" } });
  await host.idle();
  const errors = new Map(answers().map((m) => [m.id, m.error]));
  eq(errors.get(10), { code: -32010, message: "NotFound", data: { _tag: "NotFound", id: 3 } });
  eq(errors.get(11), { code: -32010, message: "NotFound", data: { _tag: "Other" } });
  eq(errors.get(12), { code: -32010, message: "NotFound", data: { _tag: "NotFound", id: 4 } });
  eq(errors.get(13), { code: -32603, message: "[object Object]" });
  eq(errors.get(14), { code: -32603, message: "just text" });
  eq(errors.get(15), { code: -32001, message: "busy" });
  eq(errors.get(16), { code: -32603, message: "broke" });
  eq(errors.get(20), { code: -32601, message: "the service notes does not answer notAFunction" });
  eq(errors.get(21), { code: -32601, message: "the service notes does not answer toString" });
  eq(errors.get(22), { code: -32601, message: "the service notes does not answer constructor" });
  eq(errors.get(23), { code: -32601, message: "the service other does not answer find" });
});

test("a cancel aborts only its own call, whose answer still goes out under its own id", async () => {
  const api = activated();
  const ends = new Map();
  const signals = new Map();
  await provided(api, {
    find(params, { signal }) {
      signals.set(params.n, signal);
      return new Promise((resolve) => ends.set(params.n, resolve));
    },
  });
  call(31, "find", { n: 1 });
  call(32, "find", { n: 2 });
  host.message({ jsonrpc: "2.0", method: "services/cancel", params: { id: 31 } });
  host.message({ jsonrpc: "2.0", method: "services/cancel", params: { id: 99 } });
  eq([signals.get(1).aborted, signals.get(2).aborted], [true, false]);
  eq(signals.get(1).reason.name, "AbortError");
  ends.get(2)("second");
  await host.idle();
  ends.get(1)("first, late");
  await host.idle();
  eq(answers(), [
    { jsonrpc: "2.0", id: 32, result: "second" },
    { jsonrpc: "2.0", id: 31, result: "first, late" },
  ]);
  host.message({ jsonrpc: "2.0", method: "services/cancel", params: { id: 31 } });
  eq(host.take(), [], "a cancel after the answer does nothing");
});

test("remove forgets only its own registration; calls already running still answer", async () => {
  const api = activated();
  let finish;
  const first = await provided(api, { find: () => new Promise((resolve) => (finish = resolve)) });
  call(40, "find", {});
  first.remove();
  call(41, "find", {});
  finish("kept");
  await host.idle();
  eq(answers(), [
    { jsonrpc: "2.0", id: 41, error: { code: -32601, message: "the service notes does not answer find" } },
    { jsonrpc: "2.0", id: 40, result: "kept" },
  ]);
  await provided(api, { find: () => "second" });
  first.remove();
  call(42, "find", {});
  await host.idle();
  eq(answers(), [{ jsonrpc: "2.0", id: 42, result: "second" }], "an old handle leaves a newer provide alone");
});

test("emit sends the event; a payload that is not JSON throws and sends nothing", async () => {
  const api = activated();
  const handle = await provided(api, {});
  handle.emit("changed", { n: 1 });
  handle.emit("changed");
  const cyclic = {};
  cyclic.self = cyclic;
  throws(() => handle.emit("changed", cyclic), { name: "TypeError" });
  throws(() => handle.emit("changed", { n: 1n }), { name: "TypeError" });
  eq(host.takeTexts(), [
    '{"jsonrpc":"2.0","method":"host/services.emit","params":{"name":"notes","event":"changed","payload":{"n":1}}}',
    '{"jsonrpc":"2.0","method":"host/services.emit","params":{"name":"notes","event":"changed","payload":null}}',
  ]);
});

test("a client calls through the host and settles with the answer to its own request", async () => {
  const api = activated();
  const notes = api.services.get("notes");
  const first = notes.find({ q: "a" });
  const second = notes.find();
  const outcome = notes.list.result({});
  const [a, b, c] = host.take();
  eq(a, { jsonrpc: "2.0", id: 2, method: "host/services.call", params: { name: "notes", method: "find", params: { q: "a" } } });
  eq(b.params, { name: "notes", method: "find", params: {} });
  eq(c.params.method, "list");
  host.message({ jsonrpc: "2.0", id: 3, result: "second" });
  host.message({ jsonrpc: "2.0", id: 2, result: "first" });
  host.message({ jsonrpc: "2.0", id: 4, result: [1] });
  eq([await first, await second, await outcome], ["first", "second", { ok: true, value: [1] }]);
  eq(notes.find, notes.find, "a member reads as the same caller");
  eq(notes[Symbol.iterator], undefined, "a symbol member reads as undefined");
  ok(api.services.get("notes") !== notes, "every get makes a new client");
});

test("service errors reach the consumer named by their tag, with their fields", async () => {
  const api = activated();
  const notes = api.services.get("notes");
  const declared = notes.find({});
  const unavailable = notes.find.result({});
  const noMethod = notes.nothing({});
  const shapeless = notes.find.result({});
  host.take();
  host.message({
    jsonrpc: "2.0",
    id: 2,
    error: { code: -32010, message: "NotFound", data: { _tag: "NotFound", id: 3, code: "x", scope: "y" } },
  });
  host.message({
    jsonrpc: "2.0",
    id: 3,
    error: { code: -32010, message: "no provider runs", data: { _tag: "ServiceUnavailable" } },
  });
  host.message({ jsonrpc: "2.0", id: 4, error: { code: -32601, message: "the service notes does not answer nothing" } });
  host.message({ jsonrpc: "2.0", id: 5, error: "not an object" });
  const error = await rejects(declared, { name: "NotFound", tag: "NotFound", message: "NotFound", id: 3, code: -32010 });
  ok(!Object.hasOwn(error, "scope"), "scope is not copied");
  eq(error._tag, "NotFound", "the tag is also where the contract's types look for it");
  const out = await unavailable;
  eq([out.ok, out.error.name, out.error._tag, out.error.message, out.error.code], [
    false,
    "ServiceUnavailable",
    "ServiceUnavailable",
    "no provider runs",
    -32010,
  ]);
  await rejects(noMethod, { name: "Error", code: -32601, message: "the service notes does not answer nothing" });
  const odd = await shapeless;
  eq([odd.ok, odd.error.name], [false, "Error"]);
});

test("a signal gives a call up: before it is sent, and while it is out", async () => {
  const api = activated();
  const notes = api.services.get("notes");
  const early = new AbortController();
  early.abort();
  await rejects(notes.find({}, { signal: early.signal }), { message: "aborted" });
  const outcome = await notes.find.result({}, { signal: early.signal });
  eq([outcome.ok, outcome.error.message], [false, "aborted"]);
  eq(host.take(), [], "nothing is sent for an aborted signal");

  const late = new AbortController();
  const out = notes.find({}, { signal: late.signal });
  const other = notes.find({});
  const [sent] = host.take();
  late.abort();
  late.abort();
  await rejects(out, { message: "the call of notes.find was given up" });
  eq(host.take(), [{ jsonrpc: "2.0", method: "host/cancel", params: { id: sent.id } }]);
  host.message({ jsonrpc: "2.0", id: sent.id, result: "too late" });
  host.message({ jsonrpc: "2.0", id: sent.id + 1, result: "mine" });
  eq(await other, "mine", "the late answer of the cancelled call goes to no other call");

  const settledFirst = new AbortController();
  const done = notes.find({}, { signal: settledFirst.signal });
  const [third] = host.take();
  host.message({ jsonrpc: "2.0", id: third.id, result: 1 });
  eq(await done, 1);
  settledFirst.abort();
  eq(host.take(), [], "aborting after the answer sends nothing");
});

test("each on is one subscription; events reach a snapshot of the listeners", async () => {
  const api = activated();
  const notes = api.services.get("notes");
  const heard = [];
  const offA = notes.on("changed", (payload) => heard.push(["a", payload]));
  notes.on("changed", () => {
    offA();
    throw new Error("listener broke");
  });
  api.services.get("notes").on("changed", async (payload) => {
    heard.push(["c", payload]);
    throw new Error("async broke");
  });
  eq(host.take().map((m) => [m.method, m.params]), [
    ["host/services.subscribe", { name: "notes", event: "changed" }],
    ["host/services.subscribe", { name: "notes", event: "changed" }],
    ["host/services.subscribe", { name: "notes", event: "changed" }],
  ]);
  host.message({ jsonrpc: "2.0", method: "services/event", params: { name: "notes", event: "changed", payload: 1 } });
  host.message({ jsonrpc: "2.0", method: "services/event", params: { name: "notes", event: "changed", payload: 2 } });
  host.message({ jsonrpc: "2.0", method: "services/event", params: { name: "notes", event: "gone", payload: 3 } });
  host.message({ jsonrpc: "2.0", method: "services/event", params: { name: "else", event: "changed" } });
  await host.idle();
  eq(heard, [["a", 1], ["c", 1], ["c", 2]]);
  const messages = host.take();
  eq(messages[0], { jsonrpc: "2.0", method: "host/services.unsubscribe", params: { name: "notes", event: "changed" } });
  eq(
    messages.slice(1).map((m) => m.params.message.split("\n")[0]),
    [
      "a service listener failed: Error: listener broke",
      "a service listener failed: Error: listener broke",
      "a service listener failed: Error: async broke",
      "a service listener failed: Error: async broke",
    ],
  );
  offA();
  eq(host.take(), [], "removing again sends nothing");
});

test("when handlers run while the service is available, and their cleanups when it goes", async () => {
  const api = activated();
  const log = [];
  const available = (flag) =>
    host.message({
      jsonrpc: "2.0",
      method: "services/available",
      params: { name: "notes", available: flag, version: "1" },
    });
  const handler = (client) => {
    log.push(["run", typeof client.find]);
    return () => log.push(["cleanup"]);
  };
  const stop = api.services.when("notes", handler);
  api.services.when("notes", () => {
    throw new Error("handler broke");
  });
  eq([log, api.services.available("notes"), api.services.available("other")], [[], false, false]);
  available(true);
  eq(api.services.available("notes"), true);
  available(true);
  available(false);
  eq(api.services.available("notes"), false);
  available(true);
  eq(log, [["run", "function"], ["cleanup"], ["run", "function"], ["cleanup"], ["run", "function"]]);
  eq(
    host.take().map((m) => m.params.message.split("\n")[0]),
    Array(3).fill("a handler of notes failed: Error: handler broke"),
  );

  log.length = 0;
  api.services.when("notes", handler);
  eq(log, [["cleanup"], ["run", "function"]], "when at once first runs the handler's previous cleanup");
  stop();
  log.length = 0;
  available(false);
  available(true);
  eq(log, [["cleanup"]], "a removed handler runs no more; its kept cleanup still runs once");
});

test("a cleanup that throws is reported and the other handlers still run", () => {
  const api = activated();
  const log = [];
  api.services.when("notes", () => () => {
    throw new Error("cleanup broke");
  });
  api.services.when("notes", () => log.push("second"));
  host.message({ jsonrpc: "2.0", method: "services/available", params: { name: "notes", available: true } });
  host.message({ jsonrpc: "2.0", method: "services/available", params: { name: "notes", available: true } });
  eq(log, ["second", "second"]);
  eq(host.take().map((m) => m.params.message.split("\n")[0]), ["a cleanup of notes failed: Error: cleanup broke"]);
});

test("unload forgets provided services, clients and running calls without running cleanups", async () => {
  const api = activated();
  let cleaned = false;
  let signal;
  await provided(api, { find: (_params, context) => ((signal = context.signal), new Promise(() => {})) });
  api.services.when("notes", () => () => (cleaned = true));
  host.message({ jsonrpc: "2.0", method: "services/available", params: { name: "notes", available: true } });
  call(50, "find", {});
  host.glue.unload(false);
  eq([cleaned, signal.aborted], [false, false]);
  let again;
  host.load((given) => {
    again = given;
  });
  host.take();
  eq(again.services.available("notes"), false, "no availability is known after a reload");
  host.message({ jsonrpc: "2.0", method: "services/cancel", params: { id: 50 } });
  eq(signal.aborted, false, "the old call is no longer known");
  call(51, "find", {});
  await host.idle();
  eq(answers(), [
    { jsonrpc: "2.0", id: 51, error: { code: -32601, message: "the service notes does not answer find" } },
  ]);
});

test("host messages of the wrong shape get an answer or are ignored, and touch no other call", async () => {
  const api = activated();
  let calls = 0;
  await provided(api, { find: () => ++calls });
  host.message({ jsonrpc: "2.0", id: 60, method: "services/call" });
  host.message({ jsonrpc: "2.0", id: 61, method: "services/call", params: { name: ["notes"], method: "find" } });
  host.message({ jsonrpc: "2.0", id: 62, method: "services/call", params: { name: "notes", method: 5 } });
  host.message({ jsonrpc: "2.0", id: 63, method: "services/call", params: { name: "notes", method: "find", caller: "b" } });
  host.message({ jsonrpc: "2.0", method: "services/cancel" });
  host.message({ jsonrpc: "2.0", method: "services/cancel", params: { id: { id: 63 } } });
  host.message({ jsonrpc: "2.0", method: "services/event", params: null });
  host.message({ jsonrpc: "2.0", method: "services/available", params: { available: true } });
  await host.idle();
  eq(answers(), [
    { jsonrpc: "2.0", id: 60, error: { code: -32601, message: "the service undefined does not answer undefined" } },
    { jsonrpc: "2.0", id: 61, error: { code: -32601, message: "the service notes does not answer find" } },
    { jsonrpc: "2.0", id: 62, error: { code: -32601, message: "the service notes does not answer 5" } },
    { jsonrpc: "2.0", id: 63, result: 1 },
  ]);

  const notes = api.services.get("notes");
  const mine = notes.find({});
  const [sent] = host.take();
  host.message({ jsonrpc: "2.0", id: String(sent.id), result: "a string id is another id" });
  host.message({ jsonrpc: "2.0", id: sent.id + 100, result: "no such call" });
  host.message({ jsonrpc: "2.0", id: sent.id });
  eq(await mine, null, "an answer without a result resolves with null");
});
