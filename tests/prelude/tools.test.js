// @prelude sources
// Tools: registration, the list the host reads, calls with their context, the results they
// answer, and cancellation.
import { eq, ok, throws } from "./support/assert.js";

const GRANTED = { grants: ["tools.provide"] };

function load(activate, config = GRANTED) {
  let api;
  host.load((given) => {
    api = given;
    activate?.(given);
  }, config);
  host.take();
  host.changed.length = 0;
  return api;
}

function call(id, name, input, context) {
  host.message({ jsonrpc: "2.0", id, method: "tool/call", params: { name, input, context } });
}

async function answers() {
  await host.idle();
  return host.take();
}

test("tools.register needs the grant and a name with a run function", () => {
  const bare = load(undefined, { plugin: "p", grants: [] });
  throws(() => bare.tools.register({ name: "t", run() {} }), {
    name: "PermissionNotGranted",
    message: "PermissionNotGranted: p has no grant for tools.provide",
    permission: "tools.provide",
  });
  const api = load();
  for (const def of [undefined, null, {}, { name: "t" }, { run() {} }, { name: 5, run() {} }, { name: "t", run: 1 }]) {
    throws(() => api.tools.register(def), { name: "TypeError", message: "a tool needs a name and a run function" });
  }
  eq(host.changed, [], "nothing registered, nothing changed");
});

test("a second definition of a name replaces the first in its place; the first remove does nothing", () => {
  const api = load();
  const first = api.tools.register({ name: "a", description: "one", run() {} });
  api.tools.register({ name: "b", run() {} });
  const second = api.tools.register({ name: "a", description: "two", run() {} });
  first.remove();
  host.message({ jsonrpc: "2.0", id: 1, method: "tools/list" });
  eq(host.take()[0].result.tools.map((t) => [t.name, t.description]), [["a", "two"], ["b", ""]]);
  eq(host.changed, ["tools", "tools", "tools"]);
  second.remove();
  second.remove();
  eq(host.changed, ["tools", "tools", "tools", "tools"]);
  host.message({ jsonrpc: "2.0", id: 2, method: "tools/list" });
  eq(host.take()[0].result.tools.map((t) => t.name), ["b"]);
});

// What `run` gives, and the tool result the host reads.
const RESULTS = [
  ["a string", "done", { content: [{ type: "text", text: "done" }] }],
  ["nothing", undefined, { content: [] }],
  ["null", null, { content: [] }],
  ["an object", { n: 1 }, { content: [{ type: "text", text: '{"n":1}' }], structuredContent: { n: 1 } }],
  ["a number", 7, { content: [{ type: "text", text: "7" }], structuredContent: 7 }],
  ["false", false, { content: [{ type: "text", text: "false" }], structuredContent: false }],
  ["an array", [1, "a"], { content: [{ type: "text", text: '[1,"a"]' }], structuredContent: [1, "a"] }],
  [
    "an object whose content is not a list",
    { content: "x" },
    { content: [{ type: "text", text: '{"content":"x"}' }], structuredContent: { content: "x" } },
  ],
  [
    "a result",
    { content: [{ type: "image", data: "AA==" }], isError: false, extra: 1 },
    { content: [{ type: "image", data: "AA==" }], isError: false, extra: 1 },
  ],
  ["a resolved promise", Promise.resolve("later"), { content: [{ type: "text", text: "later" }] }],
];

test("a tool's value is shaped into a tool result", async () => {
  let value;
  load((api) => api.tools.register({ name: "t", run: () => value }));
  for (const [what, given, expected] of RESULTS) {
    value = given;
    call(1, "t", {});
    eq(await answers(), [{ jsonrpc: "2.0", id: 1, result: expected }], what);
  }
});

// What goes wrong in a tool, and the failed result (never a JSON-RPC error) the host reads.
const cycle = { a: 1 };
cycle.self = cycle;
const FAILURES = [
  ["throws an Error", () => { throw new Error("broke"); }, "broke"],
  ["rejects", async () => { throw new TypeError("late"); }, "late"],
  ["throws a string", () => { throw "plain"; }, "plain"],
  ["throws an object without a message", () => { throw { code: 3 }; }, "[object Object]"],
  ["throws a value whose conversion throws", () => { throw { toString() { throw 1; } }; }, "[object Object]"],
  ["returns a cycle", () => cycle, null],
  ["returns a BigInt", () => 5n, null],
  ["returns a function", () => () => 1, "a tool cannot answer a function: it is not JSON"],
  ["returns a result holding a BigInt", () => ({ content: [{ type: "text", text: 1n }] }), null],
];

test("a failing tool answers a result with isError and the failure's message", async () => {
  let run;
  load((api) => api.tools.register({ name: "t", run: (...args) => run(...args) }));
  for (const [what, fn, text] of FAILURES) {
    run = fn;
    call(4, "t");
    const [answer] = await answers();
    eq([answer.id, answer.result.isError, answer.result.content.length, answer.result.content[0].type],
      [4, true, 1, "text"], what);
    if (text !== null) eq(answer.result.content[0].text, text, what);
    else ok(answer.result.content[0].text.length > 0, `${what} says why`);
  }
  call(5, "missing");
  eq(await answers(), [
    { jsonrpc: "2.0", id: 5, result: { content: [{ type: "text", text: "demo has no tool missing" }], isError: true } },
  ]);
});

test("run gets the input ({} when absent), the context's six fields, a signal and subagent.start", async () => {
  const seen = [];
  load((api) => api.tools.register({
    name: "t",
    run(input, ctx) {
      seen.push([this.name, input, Object.keys(ctx), ctx.chatId, ctx.workspace, ctx.scope,
        ctx.signal.aborted, typeof ctx.subagent.start]);
    },
  }));
  call(1, "t", { q: 1 }, { chatId: "c", workspaceId: "w", workspace: { name: "W" }, agentId: "a", callId: "k", scope: "s" });
  host.message({ jsonrpc: "2.0", id: 2, method: "tool/call", params: { name: "t" } });
  await answers();
  const keys = ["chatId", "workspaceId", "workspace", "agentId", "callId", "scope", "signal", "subagent"];
  eq(seen, [
    ["t", { q: 1 }, keys, "c", { name: "W" }, "s", false, "function"],
    ["t", {}, keys, undefined, undefined, undefined, false, "function"],
  ]);
});

test("tool/cancel aborts the running call's signal once; later, unknown and repeated cancels do nothing", async () => {
  const signals = new Map();
  const finish = new Map();
  load((api) => api.tools.register({
    name: "t",
    run(input, ctx) {
      signals.set(input.n, ctx.signal);
      ctx.signal.addEventListener("abort", () => seen.push(`abort ${input.n}`));
      return new Promise((resolve) => finish.set(input.n, resolve));
    },
  }));
  const seen = [];
  call(10, "t", { n: 1 });
  call(11, "t", { n: 2 });
  const cancel = (id) => host.message({ jsonrpc: "2.0", method: "tool/cancel", params: { id } });
  cancel(10);
  cancel(10);
  cancel(99);
  eq(seen, ["abort 1"]);
  eq([signals.get(1).reason.name, signals.get(2).aborted], ["AbortError", false]);
  // The cancelled tool decides how to stop; it still answers, each call under its own id.
  finish.get(2)("second");
  finish.get(1)("first");
  eq((await answers()).map((m) => [m.id, m.result.content[0].text]), [[11, "second"], [10, "first"]]);
  cancel(11);
  eq([seen, signals.get(2).aborted], [["abort 1"], false]);
});

test("a tool that never settles holds only its own call", async () => {
  load((api) => {
    api.tools.register({ name: "stuck", run: () => new Promise(() => {}) });
    api.tools.register({ name: "quick", run: () => "ok" });
  });
  call(1, "stuck");
  call(2, "quick");
  eq((await answers()).map((m) => m.id), [2]);
});

test("unload clears the tools; a call of the old code still answers and can still be cancelled", async () => {
  let signal;
  let finish;
  const api = load((given) => given.tools.register({
    name: "t",
    run: (input, ctx) => {
      signal = ctx.signal;
      return new Promise((resolve) => (finish = resolve));
    },
  }));
  call(1, "t");
  host.glue.unload(true);
  host.message({ jsonrpc: "2.0", method: "tool/cancel", params: { id: 1 } });
  ok(signal.aborted, "cancelled after the unload");
  finish("late");
  host.message({ jsonrpc: "2.0", id: 2, method: "tools/list" });
  eq((await answers()).map((m) => m.result), [{ tools: [], subagentTypes: [] }, { content: [{ type: "text", text: "late" }] }]);
  eq(typeof api.tools.register, "function");
});
