// @prelude sources
// api.models: listing the user's agents and prompting one, with its events and aborts.
import { eq, ok, rejects } from "./support/assert.js";

function load(config = { grants: ["models.use"] }) {
  let api;
  host.load((given) => (api = given), config);
  host.take();
  return api;
}

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/;

test("without models.use, list and prompt reject and send nothing", async () => {
  const api = load({ plugin: "p", grants: ["tools.provide"] });
  await rejects(api.models.list(), { name: "PermissionNotGranted", permission: "models.use" });
  await rejects(api.models.prompt({ prompt: "hi" }), {
    name: "PermissionNotGranted",
    message: "PermissionNotGranted: p has no grant for models.use",
  });
  eq(host.take(), []);
});

test("list sends the workspace and resolves with the host's answer", async () => {
  const api = load();
  const listed = api.models.list({ workspaceId: "w" });
  api.models.list();
  const [first, second] = host.take();
  eq([first.method, first.params, second.params], ["host/models.list", { workspaceId: "w" }, {}]);
  host.message({ jsonrpc: "2.0", id: first.id, result: { agents: [{ id: "a", models: [] }] } });
  eq(await listed, { agents: [{ id: "a", models: [] }] });
});

test("prompt sends its options without absent ones, streams events to onEvent and resolves", async () => {
  const api = load();
  const seen = [];
  const prompted = api.models.prompt({
    agentId: "a",
    model: null,
    prompt: "hi",
    workspaceId: "w",
    extra: 1,
    onEvent: (event) => {
      seen.push(event);
      if (event.n === 2) throw new Error("listener broke");
    },
  });
  const [ask] = host.take();
  eq(ask.method, "host/models.prompt");
  eq(Object.keys(ask.params), ["agentId", "prompt", "workspaceId", "promptId"]);
  ok(UUID.test(ask.params.promptId), "a version 4 UUID");
  const promptId = ask.params.promptId;
  host.message({ jsonrpc: "2.0", method: "models/event", params: { promptId, event: { n: 1 } } });
  host.message({ jsonrpc: "2.0", method: "models/event", params: { promptId, event: { n: 2 } } });
  host.message({ jsonrpc: "2.0", method: "models/event", params: { promptId: "other", event: { n: 3 } } });
  host.message({ jsonrpc: "2.0", id: ask.id, result: { text: "answer", usage: {}, status: "completed" } });
  eq(await prompted, { text: "answer", usage: {}, status: "completed" });
  host.message({ jsonrpc: "2.0", method: "models/event", params: { promptId, event: { n: 4 } } });
  eq(seen, [{ n: 1 }, { n: 2 }]);
  eq(host.take().map((m) => m.params.message.split("\n")[0]), ["an onEvent handler failed: Error: listener broke"]);
});

test("a prompt aborted before it is sent sends nothing; aborted while out, it cancels", async () => {
  const api = load();
  const done = new AbortController();
  done.abort("mine");
  await rejects(api.models.prompt({ prompt: "x", signal: done.signal }), { name: "AbortError" });
  const stopped = { signal: done.signal, shown: true, id: "T", scope: "S" };
  await rejects(api.models.prompt({ prompt: "x", subagent: stopped }), { name: "AbortError" });
  eq(host.take(), []);

  const controller = new AbortController();
  const seen = [];
  const prompted = api.models.prompt({ prompt: "x", signal: controller.signal, onEvent: (e) => seen.push(e) });
  const [ask] = host.take();
  controller.abort();
  await rejects(prompted, { name: "AbortError" });
  eq(host.take(), [{ jsonrpc: "2.0", method: "host/cancel", params: { id: ask.id } }]);
  host.message({ jsonrpc: "2.0", method: "models/event", params: { promptId: ask.params.promptId, event: 1 } });
  host.message({ jsonrpc: "2.0", id: ask.id, result: { text: "late" } });
  eq([seen, host.take()], [[], []]);
});

test("an abort after the host's answer changes nothing; a failed prompt rejects with the host's error", async () => {
  const api = load();
  const controller = new AbortController();
  const prompted = api.models.prompt({ prompt: "x", signal: controller.signal });
  const [ask] = host.take();
  host.message({ jsonrpc: "2.0", id: ask.id, result: { text: "t", status: "completed" } });
  controller.abort();
  eq(await prompted, { text: "t", status: "completed" });
  eq(host.take(), []);
  const failing = api.models.prompt({ prompt: "x" });
  const [second] = host.take();
  host.message({ jsonrpc: "2.0", id: second.id, error: { code: -32000, message: "agent offline" } });
  await rejects(failing, { message: "agent offline", code: -32000 });
});

test("a prompt shown in a subagent carries its display; the subagent's stop cancels it", async () => {
  let handle;
  load();
  const api = load({ grants: ["models.use", "tools.provide"] });
  api.tools.register({
    name: "t",
    run: async (input, ctx) => {
      handle = await ctx.subagent.start({});
      return api.models.prompt({ prompt: "go", subagent: handle });
    },
  });
  host.message({ jsonrpc: "2.0", id: 50, method: "tool/call", params: { name: "t", context: { scope: "S" } } });
  const [start] = host.take();
  host.message({ jsonrpc: "2.0", id: start.id, result: { taskId: "T" } });
  await host.idle();
  const [ask] = host.take();
  eq(ask.params.display, { scope: "S", taskId: "T" });
  host.message({ jsonrpc: "2.0", method: "subagent/cancelled", params: { taskId: "T" } });
  await host.idle();
  const [cancel, answer] = host.take();
  eq(cancel, { jsonrpc: "2.0", method: "host/cancel", params: { id: ask.id } });
  eq([answer.id, answer.result.isError, answer.result.content[0].text], [50, true, "the operation was aborted"]);
});
