// What the browser tests of the development host stand on: the dev host started on a plugin
// folder (its page address read from its output), and headless Chromium driven through
// playwright-core from plugins/node_modules. Every wait is for a line, a selector or an exit,
// with a generous limit, never a fixed pause.
import { spawn } from "node:child_process";
import { cpSync, mkdtempSync, rmSync } from "node:fs";
import { createRequire } from "node:module";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");
export const WAIT_MS = Number(process.env.QPH_WAIT_MS ?? 120_000);
const require = createRequire(join(ROOT, "plugins", "package.json"));

export function tempDir(label) {
  return mkdtempSync(join(tmpdir(), `qph-${label}-`));
}

export function copyExample(name) {
  const dir = join(tempDir("plugin"), name);
  cpSync(join(ROOT, "examples", name), dir, { recursive: true });
  return dir;
}

// Starts the dev host; resolves once it printed its page address.
export function startDevHost(binary, folder, extra = []) {
  const scratch = tempDir("scratch");
  const child = spawn(process.execPath, [join(ROOT, "scripts/devhost/main.mjs"), "--binary", binary, folder, "--port", "0", "--scratch", scratch, ...extra], {
    stdio: ["ignore", "pipe", "pipe"],
  });
  let output = "";
  const exited = new Promise((done) => child.on("exit", (code, signal) => done({ code, signal })));
  const url = new Promise((done, fail) => {
    const timer = setTimeout(() => fail(new Error(`the dev host printed no address in time:\n${output}`)), WAIT_MS);
    const look = (chunk) => {
      output += chunk;
      const m = /page at (http:\/\/127\.0\.0\.1:\d+\/)/.exec(output);
      if (m) {
        clearTimeout(timer);
        done(m[1]);
      }
    };
    child.stdout.on("data", look);
    child.stderr.on("data", look);
    exited.then(({ code }) => fail(new Error(`the dev host ended with ${code} before it served:\n${output}`)));
  });
  return {
    child,
    scratch,
    url,
    output: () => output,
    async stop() {
      if (child.exitCode === null && child.signalCode === null) child.kill("SIGTERM");
      const end = await exited;
      rmSync(scratch, { recursive: true, force: true });
      return end;
    },
  };
}

export async function launchBrowser() {
  const { chromium } = require("playwright-core");
  const args = ["--disable-gpu", "--disable-dev-shm-usage", "--font-render-hinting=none", "--hide-scrollbars"];
  // Chromium's own sandbox cannot start as root (CI runs as root).
  if (process.getuid?.() === 0) args.push("--no-sandbox");
  return chromium.launch({
    executablePath: process.env.QPH_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args,
    timeout: WAIT_MS,
  });
}

// A page on the dev host; page errors fail the test.
export async function openPage(browser, url) {
  const context = await (await browser).newContext({ viewport: { width: 1200, height: 800 }, deviceScaleFactor: 1 });
  context.setDefaultTimeout(WAIT_MS);
  const page = await context.newPage();
  page.errors = [];
  page.on("pageerror", (e) => page.errors.push(e.message));
  await page.goto(url);
  return page;
}

// Runs one named case of a table, or all of them; prints what failed and sets the status.
export async function runCases(cases) {
  const args = process.argv.slice(2);
  const binary = args[args.indexOf("--binary") + 1];
  const only = args.includes("--case") ? args[args.indexOf("--case") + 1] : null;
  if (!args.includes("--binary") || !binary) {
    console.error("usage: node tests/devhost/<file> --binary HOST_BINARY [--case NAME]");
    process.exit(64);
  }
  const chosen = Object.entries(cases).filter(([name]) => only === null || name === only);
  if (chosen.length === 0) {
    console.error(`no case ${only}`);
    process.exit(64);
  }
  // The browser starts when a case first asks for it.
  let browser = null;
  const context = {
    binary,
    get browser() {
      browser ??= launchBrowser();
      return browser;
    },
  };
  let failed = 0;
  try {
    for (const [name, body] of chosen) {
      const started = Date.now();
      try {
        await body(context);
        console.log(`ok ${name} (${Date.now() - started} ms)`);
      } catch (error) {
        failed += 1;
        console.log(`FAILED ${name}: ${error.stack ?? error}`);
      }
    }
  } finally {
    if (browser !== null) await (await browser).close();
  }
  process.exit(failed === 0 ? 0 : 1);
}

export function check(condition, message) {
  if (!condition) throw new Error(message);
}
