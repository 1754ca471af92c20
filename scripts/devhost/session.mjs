// One plugin run live: the host binary, the plugin loaded into it, its registries as the
// kernel keeps them, the application's side of its requests, and a reload whenever a file of
// the plugin changes. Pages follow it through listeners.
import { randomBytes } from "node:crypto";
import { watch } from "node:fs";
import { relative } from "node:path";
import { Application, HostError, WORKSPACE_ID } from "./application.mjs";
import { HostProcess } from "./channel.mjs";
import { Refusal } from "./grants.mjs";
import { isPluginPath, readPluginFolder } from "./plugin_folder.mjs";

// The registries the kernel keeps: the page's name for each, and the member its list is in.
const REGISTRIES = {
  "ui/views": ["views", "views"],
  "ui/commands": ["commands", "commands"],
  "ui/slash": ["slash", "commands"],
  "ui/tool_renderers": ["renderers", "renderers"],
  "ui/mentions": ["mentions", "mentions"],
  "ui/palette": ["providers", "providers"],
};
const LOG_KEPT = 2000;
const clip = (value) => {
  const text = JSON.stringify(value) ?? "undefined";
  return text.length > 600 ? `${text.slice(0, 600)}... (${text.length} characters)` : text;
};

export class Session {
  constructor({ binary, folder, workspace, grants, settingsFile, scratch, viewBase = 1000 }) {
    this.binary = binary;
    this.folder = folder;
    this.grants = grants;
    this.viewBase = viewBase;
    this.listeners = new Set();
    this.log = [];
    this.logCount = 0;
    this.nextId = 1;
    this.pending = new Map();
    this.lastSeq = 0;
    this.loads = 0;
    const { name } = readPluginFolder(folder);
    this.name = name;
    this.appState = { route: "chat", shared: {} };
    if (workspace) this.appState.workspaceId = WORKSPACE_ID;
    this.registries = Object.fromEntries(Object.values(REGISTRIES).map(([name]) => [name, []]));
    this.tools = [];
    this.agents = [];
    this.toolViews = new Map(); // key -> { key, view, call }
    this.status = { state: "starting", error: null, stop: null };
    this.app = new Application({
      plugin: name,
      id: `dev.${name}`,
      grants,
      workspace,
      scratch,
      settingsFile,
      notify: (method, params) => this.sendMessage({ jsonrpc: "2.0", method, params }),
      ask: (method, params) => this.ask(method, params).then((a) => {
        if (a.error) throw new HostError(a.error.code, a.error.message, a.error.data);
        return a.result;
      }),
      show: (entry) => this.record(entry),
      changed: () => this.changed(),
    });
  }

  // --- pages ---------------------------------------------------------------------------------

  subscribe(fn) {
    this.listeners.add(fn);
    return () => this.listeners.delete(fn);
  }

  broadcast(event) {
    for (const fn of this.listeners) fn(event);
  }

  record(entry) {
    const kept = { n: ++this.logCount, ...entry };
    this.log.push(kept);
    if (this.log.length > LOG_KEPT) this.log.splice(0, this.log.length - LOG_KEPT);
    this.broadcast({ type: "log", entry: kept });
  }

  changed() {
    if (this.changePending) return;
    this.changePending = true;
    setImmediate(() => {
      this.changePending = false;
      this.broadcast({ type: "state", state: this.snapshot() });
    });
  }

  snapshot() {
    const services = [...this.app.services.values()]
      .filter((s) => s.provided)
      .map((s) => ({ name: s.name, ...s.provided }));
    return {
      plugin: this.name,
      folder: this.folder,
      grants: this.grants,
      places: this.app.placesForPage(),
      status: this.status,
      loads: this.loads,
      lastSeq: this.lastSeq,
      appState: this.appState,
      ...this.registries,
      tools: this.tools,
      agents: this.agents,
      services,
      contextKeys: this.app.contextKeys,
      toolViews: [...this.toolViews.values()],
    };
  }

  // --- the host binary -----------------------------------------------------------------------

  start() {
    this.host = new HostProcess(this.binary, this.name);
    this.host.on("frame", (frame) => this.onFrame(frame));
    this.host.on("stderr", (text) => this.record({ kind: "stderr", text: text.trimEnd() }));
    this.host.on("exit", (code, how) => {
      this.record({ kind: "exit", text: `the host process ended (${how instanceof Error ? how.message : `status ${code}`})` });
      this.setStatus({ state: "ended", error: null, stop: null });
      this.failPending("the host process ended");
      this.exited?.(code);
    });
    this.load();
  }

  setStatus(status) {
    this.status = status;
    this.changed();
  }

  loadFrame() {
    const { files, entry } = readPluginFolder(this.folder);
    return {
      control: "load",
      plugin: this.name,
      id: `dev.${this.name}`,
      entry: entry ?? "main.ts",
      files,
      viewBase: this.viewBase,
      grants: this.grants,
      appState: this.appState,
      seed: randomBytes(32).toString("hex"),
      dataDir: this.app.data,
      declared: { settings: this.app.settingsValues() },
    };
  }

  load() {
    let frame;
    try {
      frame = this.loadFrame();
    } catch (error) {
      this.setStatus({ state: "failed", error: `the plugin folder cannot be read: ${error.message}`, stop: null });
      this.record({ kind: "loaded", error: this.status.error });
      return;
    }
    this.setStatus({ state: "loading", error: null, stop: null });
    this.record({ kind: "load", text: `load ${this.name}: ${Object.keys(frame.files).length} files, entry ${frame.entry}` });
    this.host.send(frame);
    this.ask("initialize", {});
  }

  // A save under the plugin folder: the old code unloads with reloading, the new code loads.
  reload(why) {
    if (!this.host || this.host.ended) {
      this.record({ kind: "reload", text: `${why}: starting the host again` });
      this.start();
      return;
    }
    this.record({ kind: "reload", text: `${why}: reloading` });
    this.host.send({ control: "unload", plugin: this.name, reloading: true });
    this.load();
  }

  watchFolder() {
    let timer = null;
    const changes = new Set();
    this.watcher = watch(this.folder, { recursive: true }, (_kind, name) => {
      const rel = name ? name.toString() : "";
      if (rel && !isPluginPath(rel)) return;
      changes.add(rel || relative(this.folder, this.folder));
      // An editor's save is often several writes: they reload once.
      clearTimeout(timer);
      timer = setTimeout(() => {
        const saved = [...changes].filter(Boolean).join(", ");
        changes.clear();
        this.reload(`${saved || "the folder"} changed`);
      }, 120);
    });
  }

  close() {
    this.watcher?.close();
    this.app.dispose();
    this.host?.close();
  }

  sendMessage(message) {
    this.host?.send({ plugin: this.name, message });
  }

  // A request of ours to the plugin: resolves with its answer ({ result } or { error }).
  ask(method, params) {
    // A stopped plugin's messages are dropped by the host: nothing would ever answer.
    if (this.status.state === "stopped" || this.status.state === "ended") {
      return Promise.resolve({ error: { code: -32603, message: `${this.name} is not running (${this.status.state}): save a file to load it again` } });
    }
    const id = this.nextId++;
    this.record({ kind: "ask", id, method, params: clip(params) });
    return new Promise((resolve) => {
      this.pending.set(id, resolve);
      this.sendMessage({ jsonrpc: "2.0", id, method, params: params ?? {} });
    });
  }

  failPending(message) {
    for (const [id, resolve] of this.pending) resolve({ id, error: { code: -32603, message } });
    this.pending.clear();
  }

  notifyPlugin(method, params) {
    this.record({ kind: "tell", method, params: clip(params) });
    this.sendMessage({ jsonrpc: "2.0", method, params: params ?? {} });
  }

  // --- frames from the host ------------------------------------------------------------------

  onFrame(frame) {
    if ("loaded" in frame) {
      this.loads += 1;
      this.setStatus(frame.error === null ? { state: "loaded", error: null, stop: null } : { state: "failed", error: frame.error, stop: null });
      this.record({ kind: "loaded", error: frame.error });
      if (frame.error === null) this.afterLoad();
    } else if ("stopped" in frame) {
      this.setStatus({ state: "stopped", error: null, stop: { reason: frame.reason, message: frame.message } });
      this.record({ kind: "stopped", reason: frame.reason, text: frame.message });
      this.failPending(`the plugin stopped (${frame.reason})`);
    } else if ("plugin" in frame) {
      this.onMessage(frame.message);
    } else if (frame.hello) {
      this.record({ kind: "hello", text: `host ${frame.hello.version} on ${frame.hello.platform}, sandboxed ${frame.hello.sandboxed}` });
    }
  }

  // After a load the application lists what the plugin may provide (its registrations while
  // it activated announce nothing), and tool calls drawn before a reload are drawn again.
  afterLoad() {
    const granted = (name) => this.grants.some((g) => g === name || g.startsWith(`${name}:`));
    if (granted("tools.provide") || granted("models.use")) this.listTools();
    else this.tools = [];
    if (granted("agents.provide")) this.listAgents();
    else this.agents = [];
    for (const tv of this.toolViews.values()) this.drawToolCall(tv.key, tv.call);
  }

  async listTools() {
    const a = await this.ask("tools/list", {});
    this.tools = a.result?.tools ?? [];
    this.subagentTypes = a.result?.subagentTypes ?? [];
    this.app.tools = this.tools;
    this.changed();
  }

  async listAgents() {
    const a = await this.ask("agents/list", {});
    this.agents = a.result?.agents ?? [];
    this.changed();
  }

  async drawToolCall(key, call) {
    const answer = await this.ask("ui/tool_render", { key, call });
    const view = answer.result?.view ?? null;
    if (view === null) this.toolViews.delete(key);
    else this.toolViews.set(key, { key, view, call });
    this.changed();
    return answer;
  }

  releaseToolCall(key) {
    this.toolViews.delete(key);
    this.notifyPlugin("ui/tool_release", { key });
    this.changed();
  }

  onMessage(m) {
    if (m.method !== undefined && m.id !== undefined) return this.onRequest(m);
    if (m.method !== undefined) return this.onNotification(m);
    const resolve = this.pending.get(m.id);
    this.record({ kind: "answered", id: m.id, result: m.error ? undefined : clip(m.result), error: m.error });
    if (resolve) {
      this.pending.delete(m.id);
      resolve(m);
    }
  }

  async onRequest(m) {
    this.record({ kind: "request", id: m.id, method: m.method, params: clip(m.params) });
    let answer;
    try {
      const result = await this.app.answer(m.method, m.params, m.id);
      answer = { jsonrpc: "2.0", id: m.id, result: result ?? {} };
      this.record({ kind: "answer", id: m.id, method: m.method, result: clip(answer.result) });
    } catch (error) {
      const refusal = error instanceof Refusal;
      const code = refusal ? -32001 : error instanceof HostError ? error.code : -32603;
      const data = refusal ? { code: "PermissionNotGranted", message: error.message, permission: error.permission, scope: error.scope ?? undefined } : error.data;
      const failure = { code, message: error.message };
      if (data !== undefined) failure.data = data;
      answer = { jsonrpc: "2.0", id: m.id, error: failure };
      this.record({ kind: "answer", id: m.id, method: m.method, error: failure });
    }
    this.sendMessage(answer);
  }

  onNotification(m) {
    const p = m.params ?? {};
    if (m.method === "ui/patch") {
      this.broadcast({ type: "patch", patch: p });
      this.record({ kind: "patch", view: p.view, ops: p.ops.length, reset: p.reset === true, seen: p.seen });
      return;
    }
    if (m.method === "host/log") {
      this.record({ kind: "log", level: p.level, text: p.message });
      return;
    }
    if (m.method in REGISTRIES) {
      const [name, member] = REGISTRIES[m.method];
      this.registries[name] = Array.isArray(p[member]) ? p[member] : [];
      this.record({ kind: "registry", method: m.method, count: this.registries[name].length });
      this.changed();
      return;
    }
    if (m.method === "host/tools.changed") return void this.listTools();
    if (m.method === "host/agents.changed") return void this.listAgents();
    if (m.method === "ui/request") {
      if (p.kind === "notify") this.record({ kind: "notice", level: p.params?.level ?? "info", text: String(p.params?.message ?? "") });
      else if (p.kind === "focus") this.broadcast({ type: "focus", id: p.params?.id });
      else this.record({ kind: "notification", method: m.method, params: clip(p) });
      return;
    }
    if (m.method === "ui/app_update") {
      this.applyAppPatch(p.patch ?? {});
      return;
    }
    if (m.method !== "host/stream.ack") this.record({ kind: "notification", method: m.method, params: clip(p) });
    this.app.notification(m.method, p);
  }

  // The kernel applies a plugin's patch to the application state and sends the new state.
  applyAppPatch(patch) {
    const next = { ...this.appState };
    for (const [key, value] of Object.entries(patch)) {
      if (key === "shared") next.shared = { ...(next.shared ?? {}), ...(value ?? {}) };
      else if (value === null) delete next[key];
      else next[key] = value;
    }
    this.appState = next;
    this.host?.send({ control: "app_state", state: next });
    this.record({ kind: "app_state", params: clip(next) });
    this.changed();
  }

  // A view event from a page. Its `seq` is the page's; the latest one is kept for new pages.
  async viewEvent({ view, node, event, payload, seq }) {
    if (typeof seq === "number" && seq > this.lastSeq) this.lastSeq = seq;
    this.broadcast({ type: "seq", seq: this.lastSeq });
    return this.ask("ui/event", { view, node, event, payload: payload ?? null, seq });
  }
}
