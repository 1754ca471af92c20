// The api object: members, host namespaces, kernel calls, notices, app state and host events.
import { eq, ok } from "./support/assert.js";

function activated(config) {
  let api;
  host.load((given) => {
    api = given;
  }, config);
  host.take();
  return api;
}

test("the api's members in order", () => {
  const api = activated();
  eq(Object.keys(api), [
    "plugin", "id", "ui", "host", "app", "notify", "focus", "openUrl", "pickFolder", "sleep",
    "pickImages", "attachImage", "attachImageData", "imageData", "forgetImage",
    "slashCommands", "runSlash", "toolRenderers", "renderTool", "slot", "onUnload", "on",
    "command", "settings", "context", "palette", "slash", "toolRenderer", "tools", "hooks", "agents",
    "models", "subagents", "mentions", "paths", "services", "fs", "net", "process", "env",
  ]);
});

test("every host namespace member goes out under its snake-case name", () => {
  const api = activated();
  const expected = {
    workspaces: ["list", "add", "remove", "set_color"],
    chats: ["list", "create", "transcript", "send", "cancel", "cancel_task", "respond_question",
      "update", "delete", "set_option", "options", "commands", "skills", "checkpoints",
      "restore_checkpoint", "import", "load_history", "compact", "fork", "edit_message",
      "checkpoint_coverage", "turn_changes"],
    inputs: ["list", "enqueue", "update", "dispatch", "policy"],
    agents: ["list", "all", "set_enabled", "authenticate", "logout", "options", "update",
      "refresh_usage"],
    fs: ["read", "write", "search"],
    git: ["status", "diff", "run", "watch"],
    tools: ["list", "call"],
    storage: ["get", "set"],
    settings: ["get", "update"],
    updates: ["status", "check", "apply_plugins", "install_app"],
    plugins: ["list", "request_enable", "set_enabled", "revoke", "reload"],
    security: ["pending"],
  };
  eq(Object.keys(api.host), [...Object.keys(expected), "call", "ui", "kernel"]);
  for (const group of Object.keys(expected)) {
    for (const member of Object.keys(api.host[group])) api.host[group][member]();
    eq(host.take().map((m) => m.method), expected[group].map((m) => `host/${group}.${m}`), group);
  }
});

test("namespace calls pass params unchanged, {} when absent, and take no options", async () => {
  const api = activated();
  const controller = new AbortController();
  controller.abort();
  api.host.chats.cancelTask({ id: "t1" }, { signal: controller.signal });
  api.host.security.pending();
  api.host.fs.read({ path: "/x" });
  eq(host.take().map((m) => [m.method, m.params]), [
    ["host/chats.cancel_task", { id: "t1" }],
    ["host/security.pending", {}],
    ["host/fs.read", { path: "/x" }],
  ]);
});

test("host.call, host.ui and host.kernel", async () => {
  const api = activated();
  const answer = api.host.call("any/method", { a: 1 });
  api.host.ui.notify("hi", "info");
  api.host.ui.context();
  api.host.kernel("do_thing", { b: 2 });
  const sent = host.take();
  eq(sent.map((m) => [m.method, m.params]), [
    ["any/method", { a: 1 }],
    ["host/ui.notify", { message: "hi", level: "info" }],
    ["host/ui.context", {}],
    ["kernel/do_thing", { b: 2 }],
  ]);
  host.message({ jsonrpc: "2.0", id: sent[0].id, result: "answered" });
  eq(await answer, "answered");
});

test("kernel calls of the api", () => {
  const api = activated();
  api.openUrl("https://example.invalid/");
  api.openUrl();
  api.openUrl(5);
  api.pickFolder();
  api.pickImages();
  api.attachImage("/a.png");
  api.attachImageData("AAAA", "a.png");
  api.imageData("img1");
  api.forgetImage("img1");
  eq(host.take().map((m) => [m.method, m.params]), [
    ["kernel/open_url", { url: "https://example.invalid/" }],
    ["kernel/open_url", { url: "" }],
    ["kernel/open_url", { url: "5" }],
    ["kernel/pick_folder", {}],
    ["kernel/pick_images", {}],
    ["kernel/attach_image", { path: "/a.png" }],
    ["kernel/attach_image", { data: "AAAA", name: "a.png" }],
    ["kernel/image_data", { id: "img1" }],
    ["kernel/forget_image", { id: "img1" }],
  ]);
});

test("notices and focus are notifications that return nothing", () => {
  const api = activated();
  eq(api.notify("saved", "info"), undefined);
  eq(api.focus("search"), undefined);
  eq(host.takeTexts(), [
    '{"jsonrpc":"2.0","method":"ui/request","params":{"kind":"notify","params":{"message":"saved","level":"info"}}}',
    '{"jsonrpc":"2.0","method":"ui/request","params":{"kind":"focus","params":{"id":"search"}}}',
  ]);
});

test("sleep resolves with no value after the delay, through the timers", async () => {
  const api = activated();
  let woke = "no";
  api.sleep(50).then((value) => (woke = value));
  host.advance(49);
  await host.idle();
  eq(woke, "no");
  host.advance(1);
  await host.idle();
  eq(woke, undefined);
});

test("app.update applies the known keys locally and sends the patch as given", () => {
  const api = activated();
  host.glue.appState('{"workspaceId":"w","route":"home","shared":{"a":1},"theme":"dark"}');
  let heard = 0;
  api.app.onChange(() => heard++);
  const cases = [
    [{ chatId: "c1" }, { workspaceId: "w", route: "home", shared: { a: 1 }, theme: "dark", chatId: "c1" }],
    [{ route: 7 }, { workspaceId: "w", route: "chat", shared: { a: 1 }, theme: "dark", chatId: "c1" }],
    [{ shared: { b: 2 } }, { workspaceId: "w", route: "chat", shared: { a: 1, b: 2 }, theme: "dark", chatId: "c1" }],
    [{ theme: "light", shared: null }, { workspaceId: "w", route: "chat", shared: { a: 1, b: 2 }, theme: "dark", chatId: "c1" }],
    [{ workspaceId: null, chatId: 3 }, { route: "chat", shared: { a: 1, b: 2 }, theme: "dark" }],
  ];
  for (const [patch, state] of cases) {
    api.app.update(patch);
    eq(api.app.state, state, JSON.stringify(patch));
    eq(host.take(), [{ jsonrpc: "2.0", method: "ui/app_update", params: { patch } }]);
  }
  eq(heard, 4, "listeners hear each change, not the patch that changed nothing");
});

test("select, route and share are patches", () => {
  const api = activated();
  host.glue.appState('{"workspaceId":"w"}');
  api.app.select("c9");
  api.app.route("settings");
  api.app.share("k", [1]);
  eq(host.take().map((m) => m.params.patch), [
    { chatId: "c9", route: "chat" },
    { route: "settings" },
    { shared: { k: [1] } },
  ]);
  eq(api.app.state, { chatId: "c9", route: "settings", shared: { k: [1] } });
});

test("app.state is a fresh parse each time", () => {
  const api = activated();
  host.glue.appState('{"shared":{"n":1}}');
  api.app.state.shared.n = 2;
  eq(api.app.state.shared.n, 1);
  ok(api.app.state !== api.app.state, "a new object per read");
});

test("the same state text twice runs the app listeners once", () => {
  const api = activated();
  const seen = [];
  const listener = (state) => seen.push(state.n);
  api.app.onChange(listener);
  api.app.onChange(listener);
  const remove = api.app.onChange(() => {
    throw new Error("listener broke");
  });
  host.glue.appState('{"n":1}');
  host.glue.appState('{"n":1}');
  remove();
  host.glue.appState('{"n":2}');
  eq(seen, [1, 2]);
  eq(host.take().map((m) => m.params.message.split("\n")[0]), [
    "an app state listener failed: Error: listener broke",
  ]);
});

test("api.on: * hears every event; removing one record of a function leaves the other", () => {
  const api = activated();
  const heard = [];
  const fn = (event) => heard.push(event.event);
  const first = api.on("*", fn);
  api.on("*", fn);
  api.on("chat", (event) => heard.push(`chat:${event.id}`));
  host.message({ jsonrpc: "2.0", method: "host/event", params: { event: "chat", id: 1 } });
  first();
  first();
  host.message({ jsonrpc: "2.0", method: "host/event", params: { event: "agent" } });
  eq(heard, ["chat", "chat", "chat:1", "agent"]);
});

test("listeners are walked over a snapshot", () => {
  const api = activated();
  const heard = [];
  let removeSecond;
  api.on("e", () => {
    heard.push("first");
    removeSecond();
    api.on("e", () => heard.push("added"));
  });
  removeSecond = api.on("e", () => heard.push("second"));
  host.message({ jsonrpc: "2.0", method: "host/event", params: { event: "e" } });
  eq(heard, ["first", "second"]);
});

test("an app state that is not JSON throws and keeps the stored state", () => {
  const api = activated();
  host.glue.appState('{"route":"home"}');
  let thrown;
  try {
    host.glue.appState("{broken");
  } catch (error) {
    thrown = error;
  }
  eq(thrown?.name, "SyntaxError");
  eq(api.app.state, { route: "home" });
  host.glue.appState("null");
  eq(api.app.state, null);
  api.app.route("chat");
  eq(api.app.state, { route: "chat" }, "a patch over a state that is not an object");
});
