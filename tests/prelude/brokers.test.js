// The brokers: grants checked in the runtime first, files, programs, the environment, storage,
// the plugin's settings and its folders.
import { eq, ok, rejects } from "./support/assert.js";

function loaded(grants = [], config = {}) {
  let api;
  host.load((given) => {
    api = given;
  }, { grants, ...config });
  host.take();
  return api;
}

const answer = (id, result) => host.message({ jsonrpc: "2.0", id, result });
const sentOne = () => {
  const sent = host.take();
  eq(sent.length, 1, "one message");
  return sent[0];
};

test("every broker call without its grant rejects at once and sends nothing", async () => {
  const api = loaded(["settings.unrelated"]);
  const calls = [
    ["fs.read", () => api.fs.read("a")],
    ["fs.read", () => api.fs.list("a")],
    ["fs.read", () => api.fs.stat("a")],
    ["fs.read", () => api.fs.watch("a", () => {})],
    ["fs.write", () => api.fs.write("a", "x")],
    ["fs.write", () => api.fs.mkdir("a")],
    ["fs.write", () => api.fs.remove("a")],
    ["fs.write", () => api.fs.rename("a", "b")],
    ["process", () => api.process.spawn("ls")],
    ["process", () => api.process.which("ls")],
    ["env", () => api.env.get("HOME")],
  ];
  for (const [permission, call] of calls) {
    await rejects(call(), {
      name: "PermissionNotGranted",
      message: `PermissionNotGranted: demo has no grant for ${permission}`,
      permission,
    }, call.toString());
  }
  eq(host.take(), []);
});

test("a scoped grant counts for its permission; either process grant runs programs", async () => {
  let api = loaded(["fs.read:data"]);
  api.fs.read("a");
  eq(sentOne().method, "host/fs.read");
  await rejects(api.fs.write("a", "x"), { name: "PermissionNotGranted", permission: "fs.write" });
  eq(host.take(), []);
  api = loaded(["process.any"]);
  api.process.spawn("ls");
  api.process.which("ls");
  eq(host.take().map((m) => m.method), ["host/process.spawn", "host/process.which"]);
  api = loaded(["process:git"]);
  api.process.which("git");
  eq(sentOne().method, "host/process.which");
});

test("calls the host decides go out without a check", () => {
  const api = loaded([]);
  api.process.kill(12, "SIGTERM");
  api.host.storage.get({ key: "k" });
  api.host.storage.set({ key: "k", value: { a: 1 } });
  api.settings.set("s", 1);
  api.settings.secret("token");
  eq(host.take().map((m) => [m.method, m.params]), [
    ["host/process.kill", { pid: 12, signal: "SIGTERM" }],
    ["host/storage.get", { key: "k" }],
    ["host/storage.set", { key: "k", value: { a: 1 } }],
    ["host/own_settings.set", { key: "s", value: 1 }],
    ["host/own_settings.secret", { key: "token" }],
  ]);
});

test("a host refusal keeps its permission, scope and code", async () => {
  const api = loaded(["fs.read"]);
  const call = api.fs.read("/etc/passwd");
  host.message({
    jsonrpc: "2.0",
    id: sentOne().id,
    error: { code: -32001, message: "refused", data: { code: "PermissionNotGranted", message: "outside data", permission: "fs.read", scope: "data" } },
  });
  await rejects(call, { name: "PermissionNotGranted", message: "outside data", permission: "fs.read", scope: "data", code: -32001 });
});

test("fs.read: three encodings; anything but utf8 asks for base64", async () => {
  const api = loaded(["fs.read"]);
  const cases = [
    [undefined, "utf8", { text: "hi" }, "hi"],
    ["utf8", "utf8", { text: "hi" }, "hi"],
    ["base64", "base64", { data: "AQI=" }, "AQI="],
    ["latin1", "base64", { data: "AQI=" }, "AQI="],
  ];
  for (const [encoding, wire, result, expected] of cases) {
    const call = api.fs.read("f", encoding === undefined ? undefined : { encoding, workspaceId: "w" });
    const sent = sentOne();
    eq(sent.params, encoding === undefined ? { path: "f", encoding: wire } : { path: "f", encoding: wire, workspaceId: "w" });
    answer(sent.id, result);
    eq(await call, expected, String(encoding));
  }
  const binary = api.fs.read("f", { encoding: "binary" });
  const sent = sentOne();
  eq(sent.params.encoding, "base64");
  answer(sent.id, { data: "AQI=" });
  const bytes = await binary;
  ok(bytes instanceof Uint8Array, "bytes");
  eq([...bytes], [1, 2]);
  const broken = api.fs.read("f", { encoding: "binary" });
  answer(sentOne().id, { data: "***" });
  await rejects(broken, {});
});

test("fs.write: text, base64 given, bytes encoded; anything else is a TypeError", async () => {
  const api = loaded(["fs.write"]);
  api.fs.write("a", "plain");
  api.fs.write("b", "AQI=", { encoding: "base64", workspaceId: "w" });
  api.fs.write("c", new Uint8Array([1, 2]));
  api.fs.write("d", new Uint8Array([255]).buffer);
  eq(host.take().map((m) => m.params), [
    { path: "a", text: "plain" },
    { path: "b", workspaceId: "w", encoding: "base64", data: "AQI=" },
    { path: "c", encoding: "base64", data: "AQI=" },
    { path: "d", encoding: "base64", data: "/w==" },
  ]);
  await rejects(api.fs.write("e", 42), { name: "TypeError", message: "expected a string, an ArrayBuffer or a typed array" });
  eq(host.take(), []);
  const call = api.fs.write("a", "x");
  answer(sentOne().id, { written: 1 });
  eq(await call, undefined);
});

test("fs: list, stat, mkdir, remove, rename", async () => {
  const api = loaded(["fs.read", "fs.write"]);
  const list = api.fs.list("dir", { workspaceId: "w" });
  const listed = sentOne();
  answer(listed.id, { entries: [{ name: "x" }] });
  eq(await list, [{ name: "x" }]);
  const stat = api.fs.stat("f");
  answer(sentOne().id, { size: 3, kind: "file" });
  eq(await stat, { size: 3, kind: "file" });
  api.fs.mkdir("m");
  api.fs.mkdir("m", { recursive: false });
  api.fs.remove("r");
  api.fs.remove("r", { recursive: 1 });
  api.fs.rename("a", "b", { workspaceId: "w" });
  eq([listed.method, listed.params], ["host/fs.list", { path: "dir", workspaceId: "w" }]);
  eq(host.take().map((m) => [m.method, m.params]), [
    ["host/fs.mkdir", { path: "m", recursive: true }],
    ["host/fs.mkdir", { path: "m", recursive: false }],
    ["host/fs.remove", { path: "r", recursive: false }],
    ["host/fs.remove", { path: "r", recursive: true }],
    ["host/fs.rename", { from: "a", to: "b", workspaceId: "w" }],
  ]);
});

test("fs.watch: changes reach the callback in a microtask until it is closed", async () => {
  const api = loaded(["fs.read"]);
  const heard = [];
  const watching = api.fs.watch("src", (paths) => heard.push(paths));
  const sent = sentOne();
  eq([sent.method, sent.params], ["host/fs.watch", { path: "src" }]);
  answer(sent.id, { watchId: "w1" });
  const watch = await watching;
  eq(watch.watchId, "w1");
  host.message({ jsonrpc: "2.0", method: "fs/changed", params: { watchId: "w1", paths: ["a"] } });
  eq(heard, [], "not at once");
  await host.idle();
  host.message({ jsonrpc: "2.0", method: "fs/changed", params: { watchId: "w1" } });
  host.message({ jsonrpc: "2.0", method: "fs/changed", params: { watchId: "nobody", paths: ["z"] } });
  await host.idle();
  eq(heard, [["a"], []]);
  watch.close();
  eq(sentOne().params, { watchId: "w1" });
  host.message({ jsonrpc: "2.0", method: "fs/changed", params: { watchId: "w1", paths: ["late"] } });
  await host.idle();
  eq(heard.length, 2, "nothing after close");
});

test("a failing watcher is reported; unload forgets the watchers", async () => {
  const api = loaded(["fs.read"]);
  const watching = api.fs.watch("src", () => {
    throw new Error("boom");
  });
  answer(sentOne().id, { watchId: 5 });
  await watching;
  host.message({ jsonrpc: "2.0", method: "fs/changed", params: { watchId: 5, paths: [] } });
  await host.idle();
  ok(sentOne().params.message.startsWith("a file watcher failed: Error: boom"), "reported");
  host.glue.unload(false);
  host.take();
  host.message({ jsonrpc: "2.0", method: "fs/changed", params: { watchId: 5, paths: [] } });
  await host.idle();
  eq(host.take(), [], "the old watcher is gone");
});

test("process.spawn: params made strings, a child with its streams, and its exit either way", async () => {
  const api = loaded(["process"]);
  const spawning = api.process.spawn(42, ["-l", 3], { cwd: "/tmp", env: { A: "1" } });
  const sent = sentOne();
  eq([sent.method, sent.params], ["host/process.spawn", { program: "42", args: ["-l", "3"], cwd: "/tmp", env: { A: "1" } }]);
  host.message({ jsonrpc: "2.0", method: "stream/data", params: { stream: "out", data: btoa("early") } });
  host.message({ jsonrpc: "2.0", method: "process/exit", params: { pid: 7, code: 0 } });
  answer(sent.id, { pid: 7, stdin: "in", stdout: "out" });
  const child = await spawning;
  eq([child.pid, child.stderr], [7, null]);
  eq(await child.exited, { code: 0, signal: null }, "an exit that came first");
  eq(String.fromCharCode(...(await child.stdout.read())), "early", "output that came before the answer");
  child.stdin.write("hé");
  child.kill("SIGINT");
  eq(host.take().slice(-2).map((m) => [m.method, m.params]), [
    ["host/stream.write", { stream: "in", data: "aMOp" }],
    ["host/process.kill", { pid: 7, signal: "SIGINT" }],
  ]);

  const second = api.process.spawn("ls");
  const [again] = host.take();
  eq(again.params, { program: "ls", args: [] });
  answer(again.id, { pid: 8, stdout: "o8", stderr: "e8" });
  const waiter = await second;
  let outcome = null;
  waiter.exited.then((value) => (outcome = value));
  await host.idle();
  eq(outcome, null, "still running");
  host.message({ jsonrpc: "2.0", method: "process/exit", params: { pid: 8, signal: "SIGKILL" } });
  await host.idle();
  eq(outcome, { code: null, signal: "SIGKILL" });
});

test("process.which and env.get pass strings and answer nulls for what is missing", async () => {
  const api = loaded(["process", "env"]);
  const cases = [
    [() => api.process.which("git"), ["host/process.which", { program: "git" }], { path: "/bin/git", realPath: "/usr/bin/git" }, { path: "/bin/git", realPath: "/usr/bin/git" }],
    [() => api.process.which(1), ["host/process.which", { program: "1" }], {}, { path: null, realPath: null }],
    [() => api.env.get("HOME"), ["host/env.get", { name: "HOME" }], { value: "/home/u" }, "/home/u"],
    [() => api.env.get(undefined), ["host/env.get", { name: "undefined" }], {}, null],
  ];
  for (const [call, request, result, expected] of cases) {
    const pending = call();
    const sent = sentOne();
    eq([sent.method, sent.params], request);
    answer(sent.id, result);
    eq(await pending, expected);
  }
});

test("settings: local copies, writes through the host, secrets, and the host's changes", async () => {
  const api = loaded([], { settings: { theme: "dark", list: [1] } });
  const mine = api.settings.get();
  mine.theme = "changed";
  api.settings.get("list").push(2);
  eq([api.settings.get("theme"), api.settings.get("list"), api.settings.get("missing")], ["dark", [1], null]);

  const writing = api.settings.set(5, undefined);
  const sent = sentOne();
  eq([sent.method, sent.params], ["host/own_settings.set", { key: "5", value: null }]);
  answer(sent.id, { values: { theme: "dark", 5: "stored" } });
  eq(await writing, "stored");
  eq(api.settings.get("5"), "stored");
  const plain = api.settings.set("theme", "light");
  answer(sentOne().id, {});
  eq(await plain, "dark", "no values in the answer: the settings stay");

  const secret = api.settings.secret("token");
  answer(sentOne().id, {});
  eq(await secret, null);

  const heard = [];
  const stop = api.settings.onChange((values) => {
    heard.push(values);
    values.theme = "mutated";
  });
  api.settings.onChange(() => {
    throw new Error("listener broke");
  });
  api.slot("panel", () => api.ui.text("x"));
  host.dirty.clear();
  host.message({ jsonrpc: "2.0", method: "settings/changed", params: { values: { theme: "light" } } });
  eq(heard, [{ theme: "mutated" }]);
  eq(api.settings.get(), { theme: "light" }, "each listener has its own copy");
  eq(host.dirty.size, 1, "every view draws again");
  ok(host.take().some((m) => m.method === "host/log" && m.params.message.startsWith("a settings listener failed")), "reported");
  stop();
  host.message({ jsonrpc: "2.0", method: "settings/changed", params: { values: ["not", "an", "object"] } });
  eq(api.settings.get(), {});
  eq(heard.length, 1);
});

test("paths: frozen, with the data folder of the activation that made the api", () => {
  const first = loaded([], { dataDir: "/data/one" });
  const second = loaded([], { dataDir: null });
  eq(second.paths, { data: null });
  eq(first.paths, { data: "/data/one" }, "read after a later configure, still its own activation's");
  ok(Object.isFrozen(first.paths), "frozen");
});
