// The application's side of a plugin's host requests, played for real where that is safe:
// files under the workspace and the data folder, storage and settings in scratch files,
// programs as the grants allow, the network through Node's fetch. What only the application
// has (models, its agents, chats ...) answers an error that names what is missing.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, realpathSync, statSync, watch, writeFileSync } from "node:fs";
import { mkdir, readdir, readFile, rename, rm, stat, writeFile } from "node:fs/promises";
import { delimiter, isAbsolute, join, resolve } from "node:path";
import { Grants, Refusal, inside } from "./grants.mjs";
import { FeedStream } from "./streams.mjs";

export const WORKSPACE_ID = "dev";

export class HostError extends Error {
  constructor(code, message, data) {
    super(message);
    this.code = code;
    this.data = data;
  }
}

// What the development host cannot play: the answer names what is missing.
const missing = (what, method) =>
  new HostError(-32004, `the development host has no ${what}: ${method} needs the application`);

function readJson(path, fallback) {
  try {
    return JSON.parse(readFileSync(path, "utf8"));
  } catch {
    return fallback;
  }
}

export class Application {
  // options: plugin, grants, workspace (or null), scratch, settingsFile (or null),
  // notify(method, params) to the plugin, ask(method, params) of the plugin (a promise),
  // show(entry) for the page, changed() when something the page lists changed.
  constructor(options) {
    Object.assign(this, options);
    this.data = join(this.scratch, "data");
    mkdirSync(this.data, { recursive: true });
    this.storagePath = join(this.scratch, "storage.json");
    this.savedSettingsPath = join(this.scratch, "settings.json");
    this.secretsPath = join(this.scratch, "secrets.json");
    this.checks = new Grants(this.plugin, this.grants, { workspace: this.workspace, data: this.data });
    this.feeds = new Map(); // id -> FeedStream
    this.sinks = new Map(); // id -> { write(bytes), close() }
    this.bodies = new Map(); // body stream id -> collector
    this.running = new Map(); // request id -> AbortController
    this.watches = new Map();
    this.children = new Map();
    this.services = new Map();
    this.contextKeys = {};
    this.nextStream = 1;
    this.nextWatch = 1;
  }

  settingsValues() {
    const given = this.settingsFile ? readJson(this.settingsFile, {}) : {};
    return { ...given, ...readJson(this.savedSettingsPath, {}) };
  }

  // A secret typed into the page's own secret field: kept for the plugin's secret calls, never
  // sent to the page or the plugin otherwise.
  saveSecret(setting, value) {
    const secrets = readJson(this.secretsPath, {});
    secrets[setting] = value;
    writeFileSync(this.secretsPath, JSON.stringify(secrets, null, 2), { mode: 0o600 });
  }

  placesForPage() {
    return { workspace: this.workspace, data: this.data, scratch: this.scratch };
  }

  // Turns a path of a request into an absolute one: relative paths are inside the workspace.
  resolvePath(path, workspaceId) {
    if (workspaceId !== undefined && workspaceId !== null && workspaceId !== WORKSPACE_ID) {
      throw new HostError(-32602, `no workspace ${workspaceId}: the development host has one, "${WORKSPACE_ID}"`);
    }
    const text = String(path ?? "");
    if (isAbsolute(text)) return resolve(text);
    if (!this.workspace) throw new HostError(-32602, `no workspace for the relative path ${text}: start the development host with --workspace DIR`);
    return resolve(this.workspace, text);
  }

  // A path that is allowed, checked again with its links followed.
  checkedPath(permission, path, workspaceId) {
    const absolute = this.resolvePath(path, workspaceId);
    this.checks.file(permission, absolute);
    let real = absolute;
    let probe = absolute;
    while (!existsSync(probe) && probe !== resolve(probe, "..")) probe = resolve(probe, "..");
    try {
      real = resolve(realpathSync(probe), absolute.slice(probe.length).replace(/^\//, ""));
    } catch {}
    if (real !== absolute) this.checks.file(permission, real);
    return absolute;
  }

  async answer(method, params, id) {
    const handler = this.handlers[method];
    if (handler) return handler.call(this, params ?? {}, id);
    if (method.startsWith("host/models.") || method.startsWith("host/subagent")) throw missing("models or agents", method);
    if (method === "host/slash.run") throw missing("chat composer", method);
    if (method.startsWith("host/chats.") || method.startsWith("host/inputs.")) throw missing("chats", method);
    if (method.startsWith("host/agents.")) throw missing("agents", method);
    if (method.startsWith("host/")) throw missing(method.slice(5).split(".")[0], method);
    if (method.startsWith("kernel/")) throw missing("window of its own", method);
    throw new HostError(-32601, `the development host does not answer ${method}`);
  }

  notification(method, params) {
    const p = params ?? {};
    switch (method) {
      case "host/stream.ack":
        this.feeds.get(p.stream)?.ack(p.bytes);
        break;
      case "host/stream.close": {
        const feed = this.feeds.get(p.stream);
        if (feed) {
          this.feeds.delete(p.stream);
          feed.close();
        }
        break;
      }
      case "host/cancel":
        this.running.get(p.id)?.abort();
        break;
      case "host/services.emit":
        for (const s of this.services.values()) if (s.name === p.name && s.subscribed.has(p.event)) this.notify("services/event", p);
        break;
      case "host/services.subscribe":
        this.serviceRecord(p.name).subscribed.add(p.event);
        break;
      case "host/services.unsubscribe":
        this.serviceRecord(p.name).subscribed.delete(p.event);
        break;
      default:
        break;
    }
  }

  serviceRecord(name) {
    if (!this.services.has(name)) this.services.set(name, { name, provided: null, subscribed: new Set() });
    return this.services.get(name);
  }

  feed(notifyId) {
    const id = notifyId ?? `dev-${this.nextStream++}`;
    const stream = new FeedStream(id, (m, p) => this.notify(m, p));
    this.feeds.set(id, stream);
    return stream;
  }

  // Everything the plugin started goes when it unloads for good or the host ends.
  dispose() {
    for (const w of this.watches.values()) w.close();
    this.watches.clear();
    for (const child of this.children.values()) child.kill("SIGTERM");
    for (const c of this.running.values()) c.abort();
  }
}

const fsHandlers = {
  async "host/fs.read"(p) {
    const path = this.checkedPath("fs.read", p.path, p.workspaceId);
    const bytes = await readFile(path);
    return p.encoding === "utf8" || p.encoding === undefined ? { text: bytes.toString("utf8") } : { data: bytes.toString("base64") };
  },
  async "host/fs.write"(p) {
    const path = this.checkedPath("fs.write", p.path, p.workspaceId);
    const bytes = typeof p.text === "string" ? Buffer.from(p.text) : Buffer.from(String(p.data ?? ""), "base64");
    await writeFile(path, bytes);
    return {};
  },
  async "host/fs.list"(p) {
    const path = this.checkedPath("fs.read", p.path, p.workspaceId);
    const entries = await readdir(path, { withFileTypes: true });
    return {
      entries: entries
        .map((e) => ({ name: e.name, kind: e.isDirectory() ? "directory" : e.isSymbolicLink() ? "symlink" : "file" }))
        .sort((a, b) => a.name.localeCompare(b.name)),
    };
  },
  async "host/fs.stat"(p) {
    const path = this.checkedPath("fs.read", p.path, p.workspaceId);
    const s = await stat(path);
    return { kind: s.isDirectory() ? "directory" : "file", size: s.size, modified: s.mtimeMs };
  },
  async "host/fs.mkdir"(p) {
    await mkdir(this.checkedPath("fs.write", p.path, p.workspaceId), { recursive: p.recursive !== false });
    return {};
  },
  async "host/fs.remove"(p) {
    await rm(this.checkedPath("fs.write", p.path, p.workspaceId), { recursive: p.recursive === true });
    return {};
  },
  async "host/fs.rename"(p) {
    const from = this.checkedPath("fs.write", p.from, p.workspaceId);
    const to = this.checkedPath("fs.write", p.to, p.workspaceId);
    await rename(from, to);
    return {};
  },
  "host/fs.watch"(p) {
    const path = this.checkedPath("fs.read", p.path, p.workspaceId);
    const watchId = `watch-${this.nextWatch++}`;
    const watcher = watch(path, { recursive: statSync(path).isDirectory() }, (_kind, name) => {
      this.notify("fs/changed", { watchId, paths: [name ? join(path, name.toString()) : path] });
    });
    this.watches.set(watchId, watcher);
    return { watchId };
  },
  "host/fs.unwatch"(p) {
    this.watches.get(p.watchId)?.close();
    this.watches.delete(p.watchId);
    return {};
  },
};

const storeHandlers = {
  "host/storage.get"(p) {
    const all = readJson(this.storagePath, {});
    const key = String(p.key ?? "");
    return Object.hasOwn(all, key) ? { value: all[key] } : { value: null };
  },
  "host/storage.set"(p) {
    const all = readJson(this.storagePath, {});
    const key = String(p.key ?? "");
    if (p.value === undefined || p.value === null) delete all[key];
    else all[key] = p.value;
    writeFileSync(this.storagePath, JSON.stringify(all, null, 2));
    return {};
  },
  "host/own_settings.set"(p) {
    const saved = readJson(this.savedSettingsPath, {});
    saved[String(p.key)] = p.value ?? null;
    writeFileSync(this.savedSettingsPath, JSON.stringify(saved, null, 2));
    const values = this.settingsValues();
    // The application tells every copy of the plugin, this one included, after the write.
    setImmediate(() => this.notify("settings/changed", { values }));
    return { values };
  },
  "host/own_settings.secret"(p) {
    const secrets = readJson(this.secretsPath, {});
    const key = String(p.key ?? "");
    return { value: Object.hasOwn(secrets, key) ? secrets[key] : null };
  },
  "host/env.get"(p) {
    const name = String(p.name ?? "");
    this.checks.env(name);
    return { value: process.env[name] ?? null };
  },
};

// Finds a program on PATH as a shell would, or null.
function which(program) {
  if (program.includes("/")) return existsSync(program) ? resolve(program) : null;
  for (const dir of (process.env.PATH ?? "").split(delimiter)) {
    if (!dir) continue;
    const candidate = join(dir, program);
    try {
      if (statSync(candidate).isFile()) return candidate;
    } catch {}
  }
  return null;
}

const processHandlers = {
  "host/process.which"(p) {
    const program = String(p.program ?? "");
    this.checks.anyProcess();
    const path = which(program);
    let realPath = null;
    try {
      realPath = path && realpathSync(path);
    } catch {}
    return { path, realPath };
  },
  "host/process.spawn"(p) {
    const program = String(p.program ?? "");
    this.checks.program(program);
    const found = which(program);
    if (found === null) throw new HostError(-32603, `${program} is not on the PATH`);
    // A program runs in the workspace or the data folder, never elsewhere.
    const cwd = p.cwd ? this.resolvePath(p.cwd) : (this.workspace ?? this.data);
    if (!inside(this.workspace, cwd) && !inside(this.data, cwd)) {
      throw new HostError(-32602, `a program runs inside the workspace or the data folder, not in ${cwd}`);
    }
    const env = { ...process.env };
    for (const [k, v] of Object.entries(p.env ?? {})) env[k] = String(v);
    const child = spawn(found, (p.args ?? []).map(String), { cwd, env, stdio: ["pipe", "pipe", "pipe"] });
    const pid = child.pid ?? -1;
    const ids = { stdin: `dev-${this.nextStream++}`, stdout: null, stderr: null };
    this.children.set(pid, child);
    const pipe = (source) => {
      const feed = this.feed();
      feed.onClose = () => source.destroy();
      source.on("data", (chunk) => {
        feed.push(chunk);
        if (feed.queue.length > 0) {
          source.pause();
          feed.room().then(() => source.resume());
        }
      });
      source.on("end", () => feed.end());
      source.on("error", (e) => feed.end(e.message));
      return feed.id;
    };
    ids.stdout = pipe(child.stdout);
    ids.stderr = pipe(child.stderr);
    child.stdin.on("error", () => {});
    this.sinks.set(ids.stdin, {
      write: (bytes) => new Promise((done) => child.stdin.write(bytes, () => done())),
      close: () => new Promise((done) => child.stdin.end(done)),
    });
    child.on("error", (e) => this.show({ kind: "error", text: `${program}: ${e.message}` }));
    child.on("close", (code, signal) => {
      this.children.delete(pid);
      this.sinks.delete(ids.stdin);
      this.notify("process/exit", { pid, code, signal });
    });
    return { pid, ...ids };
  },
  "host/process.kill"(p) {
    const child = this.children.get(p.pid);
    if (!child) throw new HostError(-32602, `no process ${p.pid} of this plugin runs`);
    child.kill(p.signal ?? "SIGTERM");
    return {};
  },
};

const streamHandlers = {
  async "host/stream.write"(p) {
    const bytes = typeof p.text === "string" ? Buffer.from(p.text) : Buffer.from(String(p.data ?? ""), "base64");
    const body = this.bodies.get(p.stream);
    if (body) {
      body.chunks.push(bytes);
      return {};
    }
    const sink = this.sinks.get(p.stream);
    if (!sink) throw new HostError(-32602, `no stream ${p.stream} to write to`);
    await sink.write(bytes);
    return {};
  },
  async "host/stream.close"(p) {
    const body = this.bodies.get(p.stream);
    if (body) {
      this.bodies.delete(p.stream);
      body.done();
      return {};
    }
    const sink = this.sinks.get(p.stream);
    if (sink) await sink.close();
    return {};
  },
};

const netHandlers = {
  async "host/net.fetch"(p, id) {
    const url = String(p.url ?? "");
    this.checks.host(url);
    const controller = new AbortController();
    this.running.set(id, controller);
    try {
      let body;
      if (typeof p.body === "string") body = Buffer.from(p.body, "base64");
      else if (typeof p.bodyStream === "string") {
        // The plugin streams the body while the request is out; the answer waits for all of it.
        const chunks = [];
        await new Promise((done) => this.bodies.set(p.bodyStream, { chunks, done }));
        body = Buffer.concat(chunks);
      }
      const response = await this.fetchFollowing(url, { method: p.method ?? "GET", headers: p.headers ?? {}, body, signal: controller.signal });
      const feed = this.feed();
      const headers = {};
      response.headers.forEach((value, name) => (headers[name] = value));
      (async () => {
        const reader = response.body?.getReader();
        feed.onClose = () => reader?.cancel().catch(() => {});
        try {
          while (reader) {
            await feed.room();
            if (feed.closed) return;
            const { value, done } = await reader.read();
            if (done) break;
            feed.push(value);
          }
          feed.end();
        } catch (error) {
          feed.end(error.message);
        }
      })();
      return { status: response.status, statusText: response.statusText, url: response.url, headers, stream: feed.id };
    } catch (error) {
      if (error instanceof Refusal || error instanceof HostError) throw error;
      throw new HostError(-32603, `fetching ${url} failed: ${error.cause?.message ?? error.message}`);
    } finally {
      this.running.delete(id);
    }
  },
  "host/net.websocket"(p) {
    this.checks.host(String(p.url ?? ""));
    if (typeof globalThis.WebSocket !== "function") throw missing("web sockets (this Node has no WebSocket client)", "host/net.websocket");
    const socket = new WebSocket(String(p.url), p.protocols ?? []);
    socket.binaryType = "arraybuffer";
    const feed = this.feed();
    feed.onClose = () => socket.close();
    return new Promise((answer, fail) => {
      socket.onopen = () => {
        this.sinks.set(feed.id, {
          write: async (bytes) => socket.send(bytes),
          close: async () => socket.close(),
        });
        answer({ stream: feed.id, protocol: socket.protocol });
      };
      socket.onmessage = (m) => {
        if (typeof m.data === "string") this.notify("stream/data", { stream: feed.id, text: m.data });
        else feed.push(Buffer.from(m.data));
      };
      socket.onerror = () => fail(new HostError(-32603, `the web socket ${p.url} failed`));
      socket.onclose = () => feed.end();
    });
  },
};

// Redirects are followed here, each new address checked against the grants as the first was.
Application.prototype.fetchFollowing = async function fetchFollowing(url, init) {
  let current = url;
  let request = init;
  for (let hops = 0; ; hops++) {
    const response = await fetch(current, { ...request, redirect: "manual" });
    const location = response.headers.get("location");
    if (response.status < 300 || response.status > 399 || location === null) return response;
    if (hops === 20) throw new HostError(-32603, `${url} redirected more than 20 times`);
    await response.body?.cancel();
    current = new URL(location, current).toString();
    this.checks.host(current);
    if (response.status === 303 || ((response.status === 301 || response.status === 302) && request.method === "POST")) {
      request = { ...request, method: "GET", body: undefined };
    }
  }
};

const appHandlers = {
  "host/events.subscribe"() {
    return {};
  },
  "host/ui.notify"(p) {
    this.show({ kind: "notice", level: p.level ?? "info", text: String(p.message ?? "") });
    return {};
  },
  "host/ui.context"() {
    return { workspaceId: this.workspace ? WORKSPACE_ID : null, route: "chat" };
  },
  "host/workspaces.list"() {
    return { workspaces: this.workspace ? [{ id: WORKSPACE_ID, name: "workspace", path: this.workspace }] : [] };
  },
  "kernel/context.set"(p) {
    this.contextKeys[`${this.plugin}.${p.key}`] = p.value ?? null;
    this.changed();
    return {};
  },
  "kernel/open_url"(p) {
    this.show({ kind: "notice", level: "info", text: `the plugin asked to open ${p.url}`, url: String(p.url ?? "") });
    return { opened: false, reason: "the development host shows links on its page and opens none itself" };
  },
  "host/services.provide"(p) {
    const record = this.serviceRecord(p.name);
    record.provided = { version: p.version ?? null, access: p.access ?? "any", methods: p.methods ?? {}, events: p.events ?? {} };
    this.changed();
    setImmediate(() => this.notify("services/available", { name: p.name, available: true, version: p.version ?? null }));
    return {};
  },
  async "host/services.call"(p) {
    const record = this.services.get(p.name);
    if (!record?.provided) {
      throw new HostError(-32010, `no provider of ${p.name} runs in the development host`, {
        _tag: "ServiceUnavailable",
        message: `no provider of ${p.name} runs in the development host`,
      });
    }
    return this.ask("services/call", { name: p.name, method: p.method, params: p.params ?? {}, caller: { plugin: this.plugin, id: this.id } });
  },
  "host/tools.list"() {
    return { tools: this.tools ?? [] };
  },
};

Application.prototype.handlers = { ...fsHandlers, ...storeHandlers, ...processHandlers, ...streamHandlers, ...netHandlers, ...appHandlers };
