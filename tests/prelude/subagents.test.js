// @prelude sources
// Subagents shown under a tool call: the handle's events and updates, its item ids, the end
// protocol the call's answer waits for, the stop button, and subagent types.
import { eq, ok, throws, rejects } from "./support/assert.js";

const GRANTS = { grants: ["tools.provide", "models.use"] };
const CONTEXT = { chatId: "c", scope: "S" };

function load(activate, config = GRANTS) {
  let api;
  host.load((given) => {
    api = given;
    activate?.(given);
  }, config);
  host.take();
  host.changed.length = 0;
  return api;
}

// Runs `body` (handle, ctx) inside a tool call; the host gives the subagent the task `taskId`.
async function inTool(body, { taskId = "T1", context = CONTEXT, options } = {}) {
  let done;
  const finished = new Promise((resolve) => (done = resolve));
  load((api) => api.tools.register({
    name: "t",
    async run(input, ctx) {
      const handle = await ctx.subagent.start(options);
      const value = await body(handle, ctx);
      done(handle);
      return value;
    },
  }));
  host.message({ jsonrpc: "2.0", id: 100, method: "tool/call", params: { name: "t", context } });
  await host.idle();
  const sent = host.take();
  const start = sent.find((m) => m.method === "host/subagent.start");
  if (start !== undefined) host.message({ jsonrpc: "2.0", id: start.id, result: { taskId } });
  await host.idle();
  return { start, sent, handle: await finished };
}

// The events of the messages sent, in a short form: [event, itemId or row id, detail].
function events(messages) {
  return messages.map((m) => {
    if (m.method === "host/subagent.event") {
      const e = m.params.event;
      return [e.event, e.itemId ?? e.id, e.text ?? e.status ?? e.title ?? e.outputDelta];
    }
    if (m.method === "host/subagent.update" && m.id === undefined) {
      const { scope, taskId, ...fields } = m.params;
      return ["update", fields];
    }
    return [m.method ?? `answer ${m.id}`];
  });
}

test("start without a scope gives a handle that is not shown and sends nothing", async () => {
  const { start, sent, handle } = await inTool((handle) => {
    handle.text("hi");
    handle.step("A");
    handle.tool({ name: "grep" }).end();
    handle.end();
    return "done";
  }, { context: { chatId: "c" } });
  eq(start, undefined);
  eq([handle.id, handle.scope, handle.shown], [null, null, false]);
  eq([...sent, ...host.take()].map((m) => m.id), [100], "only the tool's answer");
});

test("start sends its options with the call's scope, the title Subagent when absent", async () => {
  const { start, handle } = await inTool(() => {}, { options: { name: "n", model: "m", prompt: "p", extra: 1 } });
  eq(start.params, { scope: "S", title: "Subagent", name: "n", model: "m", prompt: "p" });
  eq([handle.id, handle.scope, handle.shown], ["T1", "S", true]);
  const other = await inTool(() => {}, { taskId: 5, options: { title: 7 } });
  eq([other.start.params.title, other.handle.shown, other.handle.id], ["7", false, null]);
});

test("items share one counter: text and reasoning alternate, a row closes both", async () => {
  await inTool((handle) => {
    handle.text("a");
    handle.text("b");
    handle.reasoning("r");
    handle.text(undefined);
    handle.tool({ name: "grep", title: "Search" });
    handle.text("c");
    handle.end();
  });
  eq(events(host.take()).slice(0, 8), [
    ["text_delta", "text-1", "a"],
    ["text_delta", "text-1", "b"],
    ["reasoning_delta", "reasoning-2", "r"],
    ["text_delta", "text-3", ""],
    ["tool_call_started", "tool-4", "running"],
    ["update", { toolUses: 1, activity: "Search" }],
    ["text_delta", "text-5", "c"],
    ["host/subagent.update"],
  ]);
});

test("steps complete each other, and the end carries its status to the open step", async () => {
  await inTool((handle) => {
    handle.step("A");
    handle.step("B");
    handle.end({ status: "failed", summary: 3 });
  });
  const sent = host.take();
  eq(events(sent.slice(0, 6)), [
    ["tool_call_started", "step-1", "running"],
    ["update", { activity: "A" }],
    ["tool_call_updated", "step-1", "completed"],
    ["tool_call_started", "step-2", "running"],
    ["update", { activity: "B" }],
    ["tool_call_updated", "step-2", "failed"],
  ]);
  eq(sent[0].params, {
    scope: "S",
    taskId: "T1",
    event: {
      event: "tool_call_started", id: "step-1", name: "step", kind: "other", title: "A",
      status: "running", input: {}, content: [], locations: [],
    },
  });
  eq([sent[6].method, sent[6].params], ["host/subagent.update", { scope: "S", taskId: "T1", status: "failed", summary: "3" }]);
});

test("a tool row starts with its defaults, and its updates, output and end carry its id", async () => {
  await inTool((handle) => {
    const row = handle.tool({ id: 9, kind: "search", input: { q: 1 } });
    row.update({ title: "x", id: "forged", event: "forged" });
    row.output(12);
    row.end(undefined, { type: "text" });
    handle.tool().end("failed", [1, 2]);
    handle.end();
  });
  const rows = host.take().filter((m) => m.method === "host/subagent.event").map((m) => m.params.event);
  eq(rows, [
    { event: "tool_call_started", id: "9", name: "tool", kind: "search", title: "Tool", status: "running",
      input: { q: 1 }, content: [], locations: [] },
    { event: "tool_call_updated", id: "9", title: "x" },
    { event: "tool_call_updated", id: "9", outputDelta: "12" },
    { event: "tool_call_updated", id: "9", status: "completed", content: [{ type: "text" }] },
    { event: "tool_call_started", id: "tool-1", name: "tool", kind: "other", title: "Tool", status: "running",
      input: {}, content: [], locations: [] },
    { event: "tool_call_updated", id: "tool-1", status: "failed", content: [1, 2] },
  ]);
});

test("usage, notice, event and update send what they are given; update drops a status", async () => {
  await inTool((handle) => {
    handle.usage({ input: 3, event: "forged" });
    handle.notice(undefined);
    handle.notice("careful", "warning");
    handle.event({ event: "plan", entries: [] });
    handle.event({ kind: "no event name" });
    handle.event("text");
    handle.update({ status: "failed", summary: "s", other: 1 });
    handle.end();
  });
  eq(host.take().slice(0, 5).map((m) => m.params.event ?? m.params), [
    { event: "usage", input: 3 },
    { event: "notice", level: "info", message: "" },
    { event: "notice", level: "warning", message: "careful" },
    { event: "plan", entries: [] },
    { scope: "S", taskId: "T1", summary: "s" },
  ]);
});

test("end with an unknown status completes; a second end and anything after it send nothing", async () => {
  const { handle } = await inTool((handle) => {
    handle.end({ status: "exploded" });
    handle.end({ status: "failed" });
    handle.text("after");
    handle.step("after");
  });
  const sent = host.take();
  eq(sent.map((m) => [m.method, m.params?.status]), [["host/subagent.update", "completed"]]);
  eq(handle.shown, true);
});

test("the tool's answer waits until the host answered its subagents' ends", async () => {
  const { handle } = await inTool((handle) => {
    handle.text("work");
    handle.end();
    return "result";
  });
  const sent = host.take();
  eq(events(sent), [["text_delta", "text-1", "work"], ["host/subagent.update"]]);
  await host.idle();
  eq(host.take(), [], "no answer before the end's answer");
  host.message({ jsonrpc: "2.0", id: sent[1].id, error: { code: -32000, message: "gone" } });
  await host.idle();
  const [log, answer] = host.take();
  ok(log.params.message.startsWith("ending a subagent failed: Error: gone"), "a failed end is reported");
  eq(answer, { jsonrpc: "2.0", id: 100, result: { content: [{ type: "text", text: "result" }] } });
  eq(handle.signal.aborted, false);
});

test("subagent/cancelled stops the shown handle once; the call's abort stops it with the call's reason", async () => {
  let stopped;
  const { handle } = await inTool((handle) => {
    handle.signal.addEventListener("abort", () => (stopped = handle.signal.reason));
  });
  host.message({ jsonrpc: "2.0", method: "subagent/cancelled", params: { taskId: "T1" } });
  eq([stopped.name, stopped.message], ["AbortError", "The subagent was stopped"]);
  host.message({ jsonrpc: "2.0", method: "subagent/cancelled", params: { taskId: "T1" } });
  host.message({ jsonrpc: "2.0", method: "subagent/cancelled", params: { taskId: "other" } });
  ok(handle.signal.reason === stopped, "one stop");

  let release;
  const second = inTool(async (handle, ctx) => {
    await new Promise((resolve) => (release = resolve));
    return [handle.signal.reason === ctx.signal.reason, handle.signal.reason.name];
  });
  await host.idle();
  await host.idle();
  host.message({ jsonrpc: "2.0", method: "tool/cancel", params: { id: 100 } });
  release();
  await second;
  await host.idle();
  eq(host.take().pop().result.structuredContent, [true, "AbortError"]);
});

test("defineType checks its grant, its id and its run; the types are listed with the tools", () => {
  const bare = load(undefined, { plugin: "p", grants: [] });
  throws(() => bare.subagents.defineType({ id: "a", run() {} }), { name: "PermissionNotGranted", permission: "models.use" });
  const api = load();
  const message = "a subagent type needs an id of 1 to 64 letters, digits, _ or -, and a run function";
  for (const def of [{ id: "has space", run() {} }, { id: "x".repeat(65), run() {} }, { id: "", run() {} }, { id: "ok" }, null]) {
    throws(() => api.subagents.defineType(def), { name: "TypeError", message });
  }
  const long = api.subagents.defineType({ id: "A_z-0".repeat(12) + "abcd", run() {} });
  const first = api.subagents.defineType({ id: "t", title: "T", run() {} });
  api.subagents.defineType({ id: "t", description: "second", inputSchema: { type: "object" }, run() {} });
  first.remove();
  host.message({ jsonrpc: "2.0", id: 1, method: "tools/list" });
  eq(host.take()[0].result.subagentTypes, [
    { id: "A_z-0".repeat(12) + "abcd", title: "A_z-0".repeat(12) + "abcd", description: "" },
    { id: "t", title: "t", description: "second", inputSchema: { type: "object" } },
  ]);
  long.remove();
  eq(host.changed, ["tools", "tools", "tools", "tools"]);
});

test("subagent/run runs a type with a call context; its failure is a JSON-RPC error", async () => {
  const seen = [];
  load((api) => {
    api.subagents.defineType({ id: "quiet", run: () => undefined });
    api.subagents.defineType({ id: "echo", run: (input, ctx) => (seen.push([input, ctx.scope, ctx.callId]), input) });
    api.subagents.defineType({ id: "broken", run: async () => { throw new Error("type broke"); } });
  }, { plugin: "p", grants: ["models.use"] });
  const run = (id, type, input) =>
    host.message({ jsonrpc: "2.0", id, method: "subagent/run", params: { type, input, context: { scope: "S", callId: "k" } } });
  run(1, "quiet");
  run(2, "echo", { prompt: "go" });
  run(3, "echo");
  run(4, "broken");
  run(5, "missing");
  await host.idle();
  eq(host.take().sort((a, b) => a.id - b.id), [
    { jsonrpc: "2.0", id: 1, result: null },
    { jsonrpc: "2.0", id: 2, result: { prompt: "go" } },
    { jsonrpc: "2.0", id: 3, result: {} },
    { jsonrpc: "2.0", id: 4, error: { code: -32603, message: "type broke" } },
    { jsonrpc: "2.0", id: 5, error: { code: -32603, message: "p has no subagent type missing" } },
  ]);
  eq(seen, [[{ prompt: "go" }, "S", "k"], [{}, "S", "k"]]);
});

test("subagent/run can be cancelled by tool/cancel under its id", async () => {
  let signal;
  load((api) => api.subagents.defineType({
    id: "slow",
    run: (input, ctx) => new Promise((resolve) => {
      signal = ctx.signal;
      ctx.signal.addEventListener("abort", () => resolve("stopped"));
    }),
  }));
  host.message({ jsonrpc: "2.0", id: "r", method: "subagent/run", params: { type: "slow" } });
  host.message({ jsonrpc: "2.0", method: "tool/cancel", params: { id: "r" } });
  await host.idle();
  eq(host.take(), [{ jsonrpc: "2.0", id: "r", result: "stopped" }]);
  eq(signal.reason.name, "AbortError");
});

test("subagents.types and run ask the host; only an abort while run is out gives it up", async () => {
  const api = load();
  const types = api.subagents.types();
  let [ask] = host.take();
  eq([ask.method, ask.params], ["host/subagents.types", {}]);
  host.message({ jsonrpc: "2.0", id: ask.id, result: {} });
  eq(await types, []);

  const aborted = new AbortController();
  aborted.abort();
  const first = api.subagents.run({ type: "other/t" }, { scope: "S", signal: aborted.signal });
  [ask] = host.take();
  eq([ask.method, ask.params], ["host/subagents.run", { type: "other/t", input: {}, scope: "S" }]);
  host.message({ jsonrpc: "2.0", id: ask.id, result: { result: { text: "ok" } } });
  eq(await first, { text: "ok" });

  const controller = new AbortController();
  const second = api.subagents.run({ type: "t", input: { q: 1 } }, { signal: controller.signal });
  [ask] = host.take();
  controller.abort();
  await rejects(second, { name: "AbortError" });
  eq(host.take(), [{ jsonrpc: "2.0", method: "host/cancel", params: { id: ask.id } }]);
  host.message({ jsonrpc: "2.0", id: ask.id, result: { result: 1 } });
  eq(host.take(), [], "a late answer is dropped");

  const third = api.subagents.run({ type: "t" });
  [ask] = host.take();
  host.message({ jsonrpc: "2.0", id: ask.id, result: null });
  eq(await third, null);
  await rejects(load(undefined, { grants: [] }).subagents.run({ type: "t" }), { name: "PermissionNotGranted" });
  eq(host.take(), []);
});
