// scripts/demo's ending: its last line says how the host ended, and its status fails when a
// load failed or the plugin stopped.
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ROOT, check, runCases, tempDir } from "./harness.mjs";

function demo(binary, folder) {
  const child = spawn(process.execPath, [join(ROOT, "scripts/demo.mjs"), binary, folder], { stdio: ["ignore", "pipe", "pipe"] });
  let out = "";
  child.stdout.on("data", (c) => (out += c));
  child.stderr.resume();
  return new Promise((done) => child.on("close", (code) => done({ code, lines: out.trimEnd().split("\n") })));
}

function plugin(name, source) {
  const dir = join(tempDir("plugin"), name);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "main.ts"), source);
  return dir;
}

// Each case: a plugin folder, the status wanted, and what the closing line says.
const CASES = {
  loads_and_ends: () => ({ folder: join(ROOT, "examples/hello"), status: 0, closing: /^\.\. host exited with status 0$/ }),
  load_fails: () => ({
    folder: plugin("thrower", 'export function activate() { throw new Error("not today"); }\n'),
    status: 1,
    closing: /^\.\. host exited with status 0; the load of thrower failed: Error: not today/,
  }),
  plugin_stops: () => ({
    folder: plugin("hoarder", "const kept = [];\nexport function activate() {\n  for (;;) kept.push(new Uint8Array(1 << 20));\n}\n"),
    status: 1,
    closing: /^\.\. host exited with status 0; .*hoarder stopped \(memory\)/,
  }),
};

const cases = {};
for (const [name, make] of Object.entries(CASES)) {
  cases[name] = async ({ binary }) => {
    const c = make();
    const { code, lines } = await demo(binary, c.folder);
    const closing = lines.find((l) => l.startsWith(".. "));
    check(closing !== undefined && c.closing.test(closing), `${name}: closing line ${JSON.stringify(closing)}`);
    check(code === c.status, `${name}: status ${code}, wanted ${c.status}`);
  };
}
await runCases(cases);
