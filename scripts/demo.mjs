// Runs one sample plugin in the host and shows every frame that crosses the channel.
//   node scripts/demo.mjs <host binary> <plugin folder>
import { spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";

const [binary, folder] = process.argv.slice(2);
if (!binary || !folder) {
  console.error("usage: node scripts/demo.mjs <host binary> <plugin folder>");
  process.exit(64);
}

function filesOf(root, dir = root, out = {}) {
  for (const name of readdirSync(dir).sort()) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) filesOf(root, path, out);
    else out[relative(root, path).split("\\").join("/")] = readFileSync(path, "utf8");
  }
  return out;
}

const plugin = folder.replace(/\/+$/, "").split("/").pop();
const files = filesOf(folder);
// An example may bring a demo.json: the grants its load carries and further requests to send.
const demo = "demo.json" in files ? JSON.parse(files["demo.json"]) : {};
delete files["demo.json"];
const entry = ["main.ts", "main.js", "index.ts", "index.js"].find((f) => f in files);

const host = spawn(binary, ["--group", "plugin", "--plugin", plugin], { stdio: ["pipe", "pipe", "pipe"] });
const show = (arrow, text) => console.log(`${arrow} ${text}`);
const clip = (s) => (s.length > 240 ? `${s.slice(0, 240)}... (${s.length} characters)` : s);
const dim = (s) => (process.stdout.isTTY ? `\x1b[2m${clip(s)}\x1b[0m` : clip(s));

function send(body) {
  const text = JSON.stringify(body);
  const prefix = Buffer.alloc(4);
  prefix.writeUInt32LE(Buffer.byteLength(text));
  host.stdin.write(Buffer.concat([prefix, Buffer.from(text)]));
}

// A patch, one operation a line, so the demo shows what the kernel would draw.
function describePatch(p) {
  const head = `ui/patch for view ${p.view}${p.reset ? ", reset" : ""}, seen ${p.seen}`;
  const ops = p.ops.map((o) => {
    const { op, ...rest } = o;
    return `\n     ${op.padEnd(8)} ${JSON.stringify(rest)}`;
  });
  return head + ops.join("");
}

const patches = [];
// The registries the plugin announced, by method, as the kernel would keep them.
const registries = {};

function describeMessage(m) {
  if (m.method === "ui/patch") {
    patches.push(m.params);
    return describePatch(m.params);
  }
  if (m.method?.startsWith("ui/") && m.params && !m.params.view) registries[m.method] = m.params;
  if (m.method === "host/log") return `log ${m.params.level}: ${m.params.message}`;
  if (m.method && m.id !== undefined) return `request ${m.id} ${m.method} ${JSON.stringify(m.params)}`;
  if (m.method) return `${m.method} ${JSON.stringify(m.params)}`;
  if (m.error) return `answer ${m.id}: error ${m.error.code} ${m.error.message}`;
  return `answer ${m.id}: ${JSON.stringify(m.result)}`;
}

// Whether a load failed or the plugin stopped: the demo then ends with a failing status.
const failures = [];

function describeFrame(f) {
  if ("loaded" in f && f.error !== null) failures.push(`the load of ${f.loaded} failed: ${f.error}`);
  if ("stopped" in f) failures.push(`${f.stopped} stopped (${f.reason}): ${f.message}`);
  if (f.hello) return `hello: sandboxed ${f.hello.sandboxed}, ${f.hello.platform}, version ${f.hello.version}`;
  if ("loaded" in f) return `loaded ${f.loaded}` + (f.error === null ? "" : `, error: ${f.error}`);
  if ("stopped" in f) return `stopped ${f.stopped} (${f.reason}): ${f.message}`;
  if ("plugin" in f) return `${f.plugin}: ${describeMessage(f.message)}`;
  return JSON.stringify(f);
}

let pending = Buffer.alloc(0);
const waiters = [];
host.stdout.on("data", (chunk) => {
  pending = Buffer.concat([pending, chunk]);
  while (pending.length >= 4) {
    const size = pending.readUInt32LE(0);
    if (pending.length < 4 + size) break;
    const text = pending.subarray(4, 4 + size).toString("utf8");
    pending = pending.subarray(4 + size);
    const frame = JSON.parse(text);
    show("<-", describeFrame(frame));
    console.log(dim(`   ${text}`));
    for (const w of waiters.splice(0)) w(frame);
    answerPluginRequest(frame);
  }
});

// Canned answers by method, where an empty result would not show much: the result, then the
// notifications the host would send after it (a body's chunks, a child's output and exit).
const b64 = (text) => Buffer.from(text).toString("base64");
const CANNED = {
  "host/subagent.start": () => ({ result: { taskId: "task-1" }, after: [] }),
  "host/models.prompt": () => ({
    result: { text: "Sunlight scatters off air, blue the most.", usage: {}, status: "completed" },
    after: [],
  }),
  "host/net.fetch": (params) => ({
    result: { status: 200, statusText: "OK", url: params?.url ?? "",
      headers: { "content-type": "text/plain" }, stream: "demo-body" },
    after: [
      ["stream/data", { stream: "demo-body", data: b64("Rain expected in the afternoon.\nMarkets ") }],
      ["stream/data", { stream: "demo-body", data: b64("open higher.\n") }],
      ["stream/end", { stream: "demo-body" }],
    ],
  }),
  "host/process.spawn": () => ({
    result: { pid: 4242, stdin: "demo-in", stdout: "demo-out", stderr: "demo-err" },
    after: [
      ["stream/data", { stream: "demo-out", data: b64("3f2a1c0 Streams for plugins\n9b8e7d6 Fetch ") }],
      ["stream/data", { stream: "demo-out", data: b64("through the host\n41c0ffe First commit\n") }],
      ["stream/end", { stream: "demo-out" }],
      ["stream/end", { stream: "demo-err" }],
      ["process/exit", { pid: 4242, code: 0 }],
    ],
  }),
};
// What the demo host lets its plugins do unless the example's demo.json says otherwise.
const DEMO_GRANTS = ["net", "process"];

// The plugin's own calls to the host ("host/events.subscribe", ...) get an empty result, as a
// host with nothing more to say would answer, unless a canned answer is there.
function answerPluginRequest(frame) {
  const m = frame.message;
  if (!("plugin" in frame) || !m || m.method === undefined || m.id === undefined) return;
  const canned = CANNED[m.method]?.(m.params) ?? { result: {}, after: [] };
  const answer = { plugin: frame.plugin, message: { jsonrpc: "2.0", id: m.id, result: canned.result } };
  show("->", `${frame.plugin}: answer ${m.id}: ${JSON.stringify(canned.result)}`);
  console.log(dim(`   ${JSON.stringify(answer)}`));
  send(answer);
  for (const [method, params] of canned.after) {
    const notification = { plugin: frame.plugin, message: { jsonrpc: "2.0", method, params } };
    show("->", `${frame.plugin}: ${method} ${JSON.stringify(params)}`);
    console.log(dim(`   ${JSON.stringify(notification)}`));
    send(notification);
  }
}
host.stderr.on("data", (chunk) => process.stderr.write(dim(`   stderr: ${chunk}`)));
// Listened to from the start: the host may end (at the shutdown frame) before the last step
// returns. "close" comes once the host's output is read to its end, so every frame is shown
// first. The process then ends on its own once standard output has taken the closing line (an
// exit right away could cut a piped output short).
host.on("close", (code, signal) => {
  const status = code === null ? `signal ${signal}` : `status ${code}`;
  const failed = failures.length > 0 ? `; ${failures.join("; ")}` : "";
  show("..", `host exited with ${status}${failed}`);
  process.exitCode = code !== 0 ? (code ?? 1) : failures.length > 0 ? 1 : 0;
});

const settle = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

async function step(label, body) {
  show("->", label);
  console.log(dim(`   ${JSON.stringify(body)}`));
  send(body);
  await settle(150);
}

await settle(100);
// Resolves with the first frame that passes the test (or null once the host ended): the load
// is waited for, however slow the build, before anything else is sent.
function frameWhere(test) {
  return new Promise((resolve) => {
    const look = (frame) => (test(frame) ? resolve(frame) : waiters.push(look));
    waiters.push(look);
    host.on("close", () => resolve(null));
  });
}

const loaded = frameWhere((f) => f.loaded === plugin || f.stopped === plugin);
await step(`load ${plugin} (${Object.keys(files).length} files, entry ${entry})`, {
  control: "load", plugin, id: `example.${plugin}`, entry, files, viewBase: 1000,
  seed: randomBytes(32).toString("hex"), grants: demo.grants ?? DEMO_GRANTS,
});
await loaded;
await step(`${plugin}: request 1 initialize`, {
  plugin, message: { jsonrpc: "2.0", id: 1, method: "initialize", params: {} },
});
await step(`${plugin}: host/event workspace_changed`, {
  plugin, message: { jsonrpc: "2.0", method: "host/event", params: { event: "workspace_changed", id: "w1" } },
});
// A click on the first button the plugin drew, as the kernel would send it.
const drawn = patches[0];
const button = drawn?.ops.find((o) => o.op === "create" && o.props.onClick === true);
if (button) {
  await step(`${plugin}: request 3 ui/event onClick on node ${button.id} of view ${drawn.view}`, {
    plugin,
    message: {
      jsonrpc: "2.0", id: 3, method: "ui/event",
      params: { view: drawn.view, node: button.id, event: "onClick", payload: { by: 2 }, seq: 1 },
    },
  });
}
// The plugin's contributions, run as the kernel would: its first command, slash command and
// palette mode, and a tool call for its first renderer.
const contributed = [
  ["ui/run_command", registries["ui/commands"]?.commands[0], (c) => ({ id: c.id })],
  ["ui/run_slash", registries["ui/slash"]?.commands[0], (c) => ({ name: c.name, input: "hello", context: {} })],
  ["ui/palette_search", registries["ui/palette"]?.providers[0], (p) => ({ id: p.id, query: "re" })],
  ["ui/tool_render", registries["ui/tool_renderers"]?.renderers[0],
    (r) => ({ key: "demo-call", call: { id: "c1", name: r.name ?? "grep", kind: r.kind, input: { pattern: "TODO" } } })],
];
let nextRequest = 10;
for (const [method, entry, params] of contributed) {
  if (entry === undefined) continue;
  const id = nextRequest++;
  await step(`${plugin}: request ${id} ${method}`, {
    plugin, message: { jsonrpc: "2.0", id, method, params: params(entry) },
  });
}
for (const [i, { method, params }] of (demo.requests ?? []).entries()) {
  const id = 100 + i;
  await step(`${plugin}: request ${id} ${method}`, { plugin, message: { jsonrpc: "2.0", id, method, params } });
}
await step(`${plugin}: request 2 no/such_method`, {
  plugin, message: { jsonrpc: "2.0", id: 2, method: "no/such_method", params: {} },
});
await step("shutdown", { control: "shutdown" });
host.stdin.end();
