// The host binary as a child process, spoken to in frames: a 32-bit little-endian length and
// one JSON text.
import { spawn } from "node:child_process";
import { EventEmitter } from "node:events";

export const FRAME_LIMIT = 64 * 1024 * 1024;

export function encodeFrame(body) {
  const text = Buffer.from(JSON.stringify(body));
  if (text.length > FRAME_LIMIT) throw new Error(`a frame of ${text.length} bytes is over the 64 MiB limit`);
  const prefix = Buffer.alloc(4);
  prefix.writeUInt32LE(text.length);
  return Buffer.concat([prefix, text]);
}

// Splits a byte stream into frame bodies, parsed as JSON.
export class FrameReader {
  constructor(onFrame) {
    this.pending = Buffer.alloc(0);
    this.onFrame = onFrame;
  }

  push(chunk) {
    this.pending = this.pending.length === 0 ? chunk : Buffer.concat([this.pending, chunk]);
    while (this.pending.length >= 4) {
      const size = this.pending.readUInt32LE(0);
      if (this.pending.length < 4 + size) break;
      const text = this.pending.subarray(4, 4 + size).toString("utf8");
      this.pending = this.pending.subarray(4 + size);
      this.onFrame(JSON.parse(text));
    }
  }
}

// One plugin group process. Emits "frame" for every frame, "stderr" for its standard error
// text, and "exit" with the status once it ended.
export class HostProcess extends EventEmitter {
  constructor(binary, plugin) {
    super();
    this.child = spawn(binary, ["--group", "plugin", "--plugin", plugin], { stdio: ["pipe", "pipe", "pipe"] });
    this.ended = false;
    const reader = new FrameReader((frame) => this.emit("frame", frame));
    this.child.stdout.on("data", (chunk) => reader.push(chunk));
    this.child.stderr.on("data", (chunk) => this.emit("stderr", chunk.toString("utf8")));
    this.child.stdin.on("error", () => {});
    this.child.on("error", (error) => {
      this.ended = true;
      this.emit("exit", null, error);
    });
    this.child.on("exit", (code, signal) => {
      this.ended = true;
      this.emit("exit", code, signal);
    });
  }

  send(body) {
    if (this.ended || this.child.stdin.destroyed) return false;
    this.child.stdin.write(encodeFrame(body));
    return true;
  }

  // Ends the group the polite way: a shutdown frame, then the end of its input.
  close() {
    if (this.ended) return;
    this.send({ control: "shutdown" });
    this.child.stdin.end();
  }
}
