// @prelude sources
// Agents: registration, the agent methods the host forwards (with the camel-case rule), and the
// events an agent streams back.
import { eq, ok, throws } from "./support/assert.js";
import { camelCase } from "../../src/prelude/features/agents.js";

function load(config = { grants: ["agents.provide"] }) {
  let api;
  host.load((given) => (api = given), config);
  host.take();
  host.changed.length = 0;
  return api;
}

async function ask(method, params, id = 5) {
  host.message({ jsonrpc: "2.0", id, method, params });
  await host.idle();
  return host.take();
}

test("agents.register needs the grant and an id; it signals the change", () => {
  throws(() => load({ plugin: "p", grants: [] }).agents.register({ id: "a" }), {
    name: "PermissionNotGranted",
    message: "PermissionNotGranted: p has no grant for agents.provide",
  });
  const api = load();
  for (const def of [undefined, {}, { id: 5 }]) {
    throws(() => api.agents.register(def), { name: "TypeError", message: "an agent needs an id" });
  }
  api.agents.register({ id: "a" });
  eq(host.changed, ["agents"]);
});

test("a handle unregisters only its own definition; agents.unregister takes whatever is there", async () => {
  const api = load();
  const first = api.agents.register({ id: "a" });
  const second = api.agents.register({ id: "a", name: "second" });
  eq(first.unregister(), false);
  eq((await ask("agents/list"))[0].result, { agents: [{ id: "a", name: "second" }] });
  eq(second.unregister(), true);
  api.agents.register({ id: "7" });
  eq([api.agents.unregister(7), api.agents.unregister(7)], [true, false]);
  eq(host.changed, ["agents", "agents", "agents", "agents", "agents"]);
  eq((await ask("agents/list"))[0].result, { agents: [] });
});

test("emit sends the event's fields, then the agent's id in place of any of its own", () => {
  const api = load();
  const handle = api.agents.register({ id: "a" });
  handle.emit({ agentId: "forged", event: "text", text: "hi" });
  handle.emit("not an object");
  eq(host.take(), [
    { jsonrpc: "2.0", method: "agent/event", params: { event: "text", text: "hi", agentId: "a" } },
    { jsonrpc: "2.0", method: "agent/event", params: { agentId: "a" } },
  ]);
});

// A method name and the handler name it reaches.
const CAMEL = [
  ["prompt", "prompt"],
  ["new_session", "newSession"],
  ["set_session_mode", "setSessionMode"],
  ["a_B", "a_B"],
  ["trailing_", "trailing_"],
  ["two__words", "two_Words"],
  ["_x", "X"],
  ["v_2", "v_2"],
];

test("the camel-case rule", () => {
  for (const [method, name] of CAMEL) eq(camelCase(method), name, method);
});

test("an agent method reaches the handler of its exact name, else of its camel-case name", async () => {
  const api = load();
  const calls = [];
  const handler = (name) =>
    function (params, ctx) {
      calls.push([name, this.id, params.n, ctx.agentId]);
      return name;
    };
  api.agents.register({
    id: "a",
    new_session: handler("new_session"),
    newSession: handler("newSession"),
    loadSession: handler("loadSession"),
    cancel: null,
  });
  eq((await ask("agent/new_session", { agentId: "a", n: 1 }))[0].result, "new_session");
  eq((await ask("agent/load_session", { agentId: "a", n: 2 }))[0].result, "loadSession");
  eq(calls, [["new_session", "a", 1, "a"], ["loadSession", "a", 2, "a"]]);
});

test("an unknown agent, a missing handler or a plain object's own member fail with their codes", async () => {
  const api = load({ plugin: "p", grants: ["agents.provide"] });
  api.agents.register({ id: "a", prompt: "not a function" });
  const error = async (method, params) => (await ask(method, params))[0].error;
  eq(await error("agent/prompt", { agentId: "b" }), { code: -32602, message: "p serves no agent b" });
  eq(await error("agent/prompt", {}), { code: -32602, message: "p serves no agent undefined" });
  eq(await error("agent/prompt", { agentId: "a" }), { code: -32601, message: "the agent a does not answer prompt" });
  for (const method of ["toString", "constructor", "hasOwnProperty", "__proto__"]) {
    eq(await error(`agent/${method}`, { agentId: "a" }), {
      code: -32601,
      message: `the agent a does not answer ${method}`,
    });
  }
});

test("a class instance answers with its methods; failures keep their rpcCode", async () => {
  class Echo {
    constructor() {
      this.id = "echo";
    }
    async prompt(params, ctx) {
      ctx.emit({ event: "text", text: params.text });
      return { stopReason: "end_turn" };
    }
    broken() {
      throw Object.assign(new Error("bad params"), { rpcCode: -32602 });
    }
    async late() {
      throw new Error("late");
    }
  }
  const api = load();
  api.agents.register(new Echo());
  eq(await ask("agent/prompt", { agentId: "echo", text: "hi" }, 1), [
    { jsonrpc: "2.0", method: "agent/event", params: { event: "text", text: "hi", agentId: "echo" } },
    { jsonrpc: "2.0", id: 1, result: { stopReason: "end_turn" } },
  ]);
  eq((await ask("agent/broken", { agentId: "echo" }))[0].error, { code: -32602, message: "bad params" });
  eq((await ask("agent/late", { agentId: "echo" }))[0].error, { code: -32603, message: "late" });
  ok(true, "the runtime goes on");
});

test("agents/list is not an agent method, and an unload takes the agents away", async () => {
  const api = load();
  const handle = api.agents.register({ id: "a", agents: () => "no" });
  eq((await ask("agents/list"))[0].result, { agents: [{ id: "a", name: "a" }] });
  host.glue.unload(false);
  host.changed.length = 0;
  eq(handle.unregister(), false);
  eq(host.changed, []);
  eq((await ask("agent/agents", { agentId: "a" }))[0].error.code, -32602);
});
