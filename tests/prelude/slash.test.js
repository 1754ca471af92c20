// Slash commands: their list form, the kernel's and host's run requests, other plugins'
// commands through the mirror, and running one of them through the host.
import { eq, ok } from "./support/assert.js";

function load(activate) {
  let api;
  host.load((given) => {
    api = given;
    if (activate !== undefined) activate(given);
  });
  host.take();
  host.changed.length = 0;
  return api;
}

const push = (commands) => host.message({ jsonrpc: "2.0", method: "ui/slash_registry", params: { commands } });

test("slash commands list in registration order with their defaults; a name registered twice is replaced", () => {
  const api = load();
  const run = () => {};
  const old = api.slash({ name: "s", run });
  api.slash({ name: "t", description: "T", inputHint: "<x>", run });
  api.slash({ name: "s", description: "again", run });
  eq(JSON.parse(host.glue.list("slash")), [
    { name: "s", description: "again", inputHint: null },
    { name: "t", description: "T", inputHint: "<x>" },
  ]);
  eq(host.changed, ["slash", "slash", "slash"]);
  old.remove();
  eq(JSON.parse(host.glue.list("slash")).length, 2, "the replaced registration's handle removes nothing");
});

test("run requests answer the command's action, none for nothing, an error for a failure", async () => {
  const seen = [];
  const api = load((api) => {
    api.slash({ name: "echo", run: (input, context, given) => { seen.push([input, context, given === api]); return { action: "insert", text: input }; } });
    api.slash({ name: "quiet", run: () => undefined });
    api.slash({ name: "null", run: async () => null });
    api.slash({ name: "later", run: async (input) => ({ action: "send", text: input.toUpperCase() }) });
    api.slash({ name: "throws", run: () => { throw new Error("no way"); } });
    api.slash({ name: "rejects", run: async () => { throw new TypeError("not now"); } });
  });
  const cases = [
    ["ui/run_slash", { name: "echo", input: "hi", context: { chatId: "c" } }, { result: { action: "insert", text: "hi" } }],
    ["slash/run", { name: "echo" }, { result: { action: "insert", text: "" } }],
    ["ui/run_slash", { name: "missing", input: "x" }, { result: { action: "none" } }],
    ["slash/run", { name: "quiet" }, { result: { action: "none" } }],
    ["ui/run_slash", { name: "null" }, { result: { action: "none" } }],
    ["slash/run", { name: "later", input: "go" }, { result: { action: "send", text: "GO" } }],
    ["ui/run_slash", { name: "throws" }, { error: { code: -32603, message: "no way" } }],
    ["slash/run", { name: "rejects" }, { error: { code: -32603, message: "not now" } }],
  ];
  cases.forEach(([method, params], i) => host.message({ jsonrpc: "2.0", id: i + 1, method, params }));
  await host.idle();
  const answers = host.take().sort((a, b) => a.id - b.id);
  eq(answers, cases.map(([, , answer], i) => ({ jsonrpc: "2.0", id: i + 1, ...answer })));
  eq(seen, [["hi", { chatId: "c" }, true], ["", {}, true]]);
});

test("slashCommands: this plugin's own before the first push, then the mirror, always fresh copies", () => {
  const api = load((api) => {
    api.slash({ name: "a", run() {} });
    api.slash({ name: "b", description: "B", inputHint: "<n>", run() {} });
  });
  eq(api.slashCommands(), [
    { name: "a", plugin: "demo", description: "", inputHint: null },
    { name: "b", plugin: "demo", description: "B", inputHint: "<n>" },
  ]);
  push([{ name: "x", plugin: "other", description: "X", inputHint: null }]);
  const first = api.slashCommands();
  first[0].name = "changed";
  first.push({});
  eq(api.slashCommands(), [{ name: "x", plugin: "other", description: "X", inputHint: null }]);
  push(undefined);
  eq(api.slashCommands(), [], "a push without a list empties the mirror");
});

test("runSlash asks the host with defaults for input and context", async () => {
  const api = load();
  const calls = [api.runSlash("x"), api.runSlash("y", "text", { chatId: "c" }), api.runSlash("z", null, null)];
  const sent = host.take();
  eq(sent.map((m) => [m.method, m.params]), [
    ["host/slash.run", { name: "x", input: "", context: {} }],
    ["host/slash.run", { name: "y", input: "text", context: { chatId: "c" } }],
    ["host/slash.run", { name: "z", input: "", context: {} }],
  ]);
  host.message({ jsonrpc: "2.0", id: sent[0].id, result: { action: "none" } });
  host.message({ jsonrpc: "2.0", id: sent[1].id, error: { code: -32001, message: "no", data: { code: "PermissionNotGranted", message: "no", permission: "chats.control" } } });
  eq(await calls[0], { action: "none" });
  let refused;
  await calls[1].catch((error) => (refused = error));
  eq([refused.name, refused.permission, refused.code], ["PermissionNotGranted", "chats.control", -32001]);
});

test("a push of the wrong shape throws and keeps the last good mirror", () => {
  const api = load();
  push([{ name: "kept" }]);
  for (const bad of ["x", 5, { name: "a" }, [{ name: "a" }, null], [1], [["a"]]]) {
    let threw = false;
    try {
      push(bad);
    } catch (error) {
      threw = error instanceof TypeError && error.message === "the pushed slash commands are not a list of objects";
    }
    ok(threw, JSON.stringify(bad));
  }
  eq(api.slashCommands(), [{ name: "kept" }]);
});
