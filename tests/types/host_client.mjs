// A small host for scripts: starts the program's plugin group, loads plugins from in-memory
// files, and gives what they log and whether they loaded.
import { spawn } from "node:child_process";

export class PluginHost {
  constructor(binary) {
    this.child = spawn(binary, ["--group", "official"], { stdio: ["pipe", "pipe", "pipe"] });
    this.buffer = Buffer.alloc(0);
    this.frames = [];
    this.waiters = [];
    this.errors = "";
    this.child.stdout.on("data", (data) => this.take(data));
    this.child.stderr.on("data", (data) => (this.errors += data));
    this.child.on("exit", () => this.wake());
  }

  take(data) {
    this.buffer = Buffer.concat([this.buffer, data]);
    while (this.buffer.length >= 4) {
      const length = this.buffer.readUInt32LE(0);
      if (this.buffer.length < 4 + length) break;
      this.frames.push(JSON.parse(this.buffer.subarray(4, 4 + length).toString("utf8")));
      this.buffer = this.buffer.subarray(4 + length);
    }
    this.wake();
  }

  wake() {
    const waiters = this.waiters;
    this.waiters = [];
    for (const wake of waiters) wake();
  }

  send(body) {
    const text = Buffer.from(JSON.stringify(body));
    const prefix = Buffer.alloc(4);
    prefix.writeUInt32LE(text.length);
    this.child.stdin.write(Buffer.concat([prefix, text]));
  }

  // Takes frames in order until `wanted` accepts one, and gives it; fails after `ms`.
  async next(wanted, what, ms = 60000) {
    const deadline = Date.now() + ms;
    for (;;) {
      while (this.frames.length > 0) {
        const frame = this.frames.shift();
        if (wanted(frame)) return frame;
      }
      if (this.child.exitCode !== null) throw new Error(`the host ended while waiting for ${what}: ${this.errors}`);
      const left = deadline - Date.now();
      if (left <= 0) throw new Error(`no ${what} within ${ms} ms`);
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, left);
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }

  // Loads a plugin, answering its requests with an empty result, and gives its load error (null
  // when it loaded) and what it logged until then.
  async load(name, files, { entry = "main.ts", grants = [] } = {}) {
    this.send({ control: "load", plugin: name, id: `test.${name}`, entry, files, viewBase: 1000, grants });
    const logs = [];
    const loaded = await this.next((frame) => {
      if (frame.plugin === name && frame.message) {
        const m = frame.message;
        if (m.method === "host/log") logs.push(m.params.message);
        else if (m.id !== undefined && m.method) this.send({ plugin: name, message: { jsonrpc: "2.0", id: m.id, result: {} } });
        return false;
      }
      return frame.loaded === name;
    }, `the load of ${name}`);
    return { error: loaded.error, logs };
  }

  async close() {
    this.child.stdin.end();
    await new Promise((resolve) => (this.child.exitCode !== null ? resolve() : this.child.on("exit", resolve)));
  }
}
