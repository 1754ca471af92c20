// Commands and context keys through the api object and the kernel's requests.
import { eq, ok, throws } from "./support/assert.js";

function load(activate, config) {
  let api;
  host.load((given) => {
    api = given;
    if (activate !== undefined) activate(given);
  }, config);
  host.take();
  host.changed.length = 0;
  return api;
}

const request = (id, method, params) => host.message({ jsonrpc: "2.0", id, method, params });
const logs = (messages) => messages.filter((m) => m.method === "host/log").map((m) => m.params.message.split("\n")[0]);

test("a command is checked against its shape and the manifest's list", () => {
  const run = () => {};
  const SHAPE = "a command needs an id and a run function";
  const cases = [
    // [definition, declared commands, error message or null]
    [{ id: "a", run }, null, null],
    [{ id: "a", run }, ["a", "b"], null],
    [{ id: "c", run }, ["a"], "the command c is not in the manifest: declare it in contributes.commands"],
    [{ id: "c", run }, [], "the command c is not in the manifest: declare it in contributes.commands"],
    [{ id: 5, run }, null, SHAPE],
    [{ id: "a" }, null, SHAPE],
    [{ id: "a", run: "x" }, ["a"], SHAPE],
    [null, null, SHAPE],
    [undefined, null, SHAPE],
  ];
  for (const [def, commands, message] of cases) {
    const api = load(undefined, { commands });
    const what = JSON.stringify([def, commands]);
    if (message === null) {
      ok(typeof api.command(def).remove === "function", what);
      eq(host.changed, ["commands"], what);
    } else {
      throws(() => api.command(def), { name: "TypeError", message }, what);
      eq(host.changed, [], what);
    }
    host.glue.unload(false);
  }
});

test("commands list in registration order; a second registration replaces the first in place", () => {
  const api = load();
  const run = () => {};
  const first = api.command({ id: "b", run });
  api.command({ id: "a", title: "Alpha", keybinding: "mod+a", when: "x", run });
  const second = api.command({ id: "b", title: "Bee", run });
  eq(JSON.parse(host.glue.list("commands")), [{ id: "b", title: "Bee" }, { id: "a", title: "Alpha" }]);
  host.changed.length = 0;
  first.remove();
  eq([host.changed, JSON.parse(host.glue.list("commands")).length], [[], 2], "the old handle removes nothing");
  second.remove();
  second.remove();
  eq(host.changed, ["commands"], "removed once");
  eq(JSON.parse(host.glue.list("commands")), [{ id: "a", title: "Alpha" }]);
});

test("run requests: the answer says whether the command exists and never waits for it", async () => {
  const ran = [];
  const api = load((api) => {
    api.command({ id: "ok", run: (given) => ran.push(["ok", given === api]) });
    api.command({ id: "throws", run: () => { throw new Error("broke"); } });
    api.command({ id: "rejects", run: async () => { throw new Error("later"); } });
    api.command({ id: "pending", run: () => new Promise(() => {}) });
  });
  const cases = [
    ["ui/run_command", "ok", { ran: true }],
    ["ui/run_command", "missing", { ran: false }],
    ["command/run", "ok", {}],
    ["command/run", "missing", {}],
    ["ui/run_command", "throws", { ran: true }],
    ["ui/run_command", "rejects", { ran: true }],
    ["command/run", "pending", {}],
  ];
  cases.forEach(([method, id, result], i) => request(i + 1, method, { id }));
  const answers = host.take();
  eq(answers.filter((m) => m.id !== undefined).map((m) => [m.id, m.result]), cases.map(([, , result], i) => [i + 1, result]));
  eq(logs(answers), ["the command throws failed: Error: broke"]);
  await host.idle();
  eq(logs(host.take()), ["the command rejects failed: Error: later"]);
  eq(ran, [["ok", true], ["ok", true]]);
  ok(api.command !== undefined, "the api stays");
});

test("a handle of the old code removes nothing after an unload", () => {
  const api = load();
  const handle = api.command({ id: "a", run() {} });
  host.glue.unload(true);
  const next = load((api) => api.command({ id: "a", run() {} }));
  host.changed.length = 0;
  handle.remove();
  eq(host.changed, []);
  eq(JSON.parse(host.glue.list("commands")), [{ id: "a", title: "a" }]);
  ok(next !== api, "a new api");
});

test("context.set sends the key as text and an undefined value as null", async () => {
  const api = load();
  const cases = [
    [["mode", "edit"], { key: "mode", value: "edit" }],
    [["n", undefined], { key: "n", value: null }],
    [[7, { deep: [1] }], { key: "7", value: { deep: [1] } }],
    [["flag", false], { key: "flag", value: false }],
  ];
  const calls = cases.map(([args]) => api.context.set(...args));
  const sent = host.take();
  eq(sent.map((m) => [m.method, m.params]), cases.map(([, params]) => ["kernel/context.set", params]));
  sent.forEach((m) => host.message({ jsonrpc: "2.0", id: m.id, result: { ok: m.id } }));
  eq(await calls[1], { ok: sent[1].id });
});
