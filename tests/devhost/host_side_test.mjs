// The application's side the development host plays: files, storage, settings, programs and
// the environment answered for real within the grants, what it cannot play refused by name,
// and every request with its answer shown on the page.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { Grants, Refusal } from "../../scripts/devhost/grants.mjs";
import { check, openPage, runCases, startDevHost, tempDir } from "./harness.mjs";

const PLUGIN = `import { ui } from "quorvalent";
export async function activate(api) {
  const lines = [];
  const view = api.slot("panel", () => ui.column({}, lines.map((l) => ui.text(l))), { key: "results" });
  const step = async (label, fn) => {
    try {
      lines.push(label + ": " + (await fn()));
    } catch (e) {
      lines.push(label + " failed: " + e.name + ": " + e.message);
    }
    view.update();
  };
  await step("read", () => api.fs.read("notes.txt"));
  await step("list", async () => (await api.fs.list(".")).map((e) => e.name).join(","));
  await step("write outside", () => api.fs.write("notes.txt", "overwritten"));
  await step("write data", async () => {
    await api.fs.write(api.paths.data + "/out.txt", "kept");
    return api.fs.read(api.paths.data + "/out.txt");
  });
  await step("escape", () => api.fs.read("../../etc/hostname"));
  await step("storage", async () => {
    await api.host.storage.set({ key: "visits", value: 41 });
    return JSON.stringify(await api.host.storage.get({ key: "visits" }));
  });
  await step("setting", async () => JSON.stringify(await api.settings.set("colour", "blue")));
  await step("setting given", async () => JSON.stringify(api.settings.get("size")));
  await step("echo", async () => {
    const child = await api.process.spawn("echo", ["from", "child"]);
    const text = await child.stdout.text();
    const end = await child.exited;
    return text.trim() + " (exit " + end.code + ")";
  });
  await step("sh", () => api.process.spawn("sh", ["-c", "true"]));
  await step("env", () => api.env.get("HOME"));
  await step("models", () => api.host.call("host/models.list", {}));
  await step("fetch", async () => (await api.net.fetch("http://127.0.0.1:__PORT__/hello")).text());
  await step("big body", async () => (await (await api.net.fetch("http://127.0.0.1:__PORT__/big")).bytes()).length);
  await step("redirect away", () => api.net.fetch("http://127.0.0.1:__PORT__/away"));
  lines.push("done");
  view.update();
}
`;

// Each case: grants, the path asked for, and whether the application lets it through.
const GRANT_CASES = [
  { grants: ["fs.read"], permission: "fs.read", path: "/ws/a.txt", allowed: true },
  { grants: ["fs.read"], permission: "fs.read", path: "/data/x", allowed: true },
  { grants: ["fs.read"], permission: "fs.read", path: "/elsewhere/x", allowed: false },
  { grants: ["fs.read:data"], permission: "fs.read", path: "/ws/a.txt", allowed: false },
  { grants: ["fs.read:data"], permission: "fs.read", path: "/data/deep/x", allowed: true },
  { grants: ["fs.read:sub"], permission: "fs.read", path: "/ws/sub/x", allowed: true },
  { grants: ["fs.read:sub"], permission: "fs.read", path: "/ws/subway/x", allowed: false },
  { grants: ["fs.read"], permission: "fs.write", path: "/ws/a.txt", allowed: false },
  { grants: ["process:git,ls"], program: "git", allowed: true },
  { grants: ["process:git,ls"], program: "sh", allowed: false },
  { grants: ["process"], program: "/bin/sh", allowed: false },
  { grants: ["process.any"], program: "/bin/sh", allowed: true },
  { grants: ["net:example.test"], url: "https://api.example.test/x", allowed: true },
  { grants: ["net:example.test"], url: "https://example.testing/x", allowed: false },
  { grants: ["net"], url: "https://anything.test/", allowed: true },
  { grants: ["env:HOME"], env: "HOME", allowed: true },
  { grants: ["env:HOME"], env: "PATH", allowed: false },
];

await runCases({
  grant_checks() {
    for (const c of GRANT_CASES) {
      const grants = new Grants("p", c.grants, { workspace: "/ws", data: "/data" });
      let allowed = true;
      try {
        if (c.path) grants.file(c.permission, c.path);
        else if (c.program) grants.program(c.program);
        else if (c.url) grants.host(c.url);
        else grants.env(c.env);
      } catch (error) {
        check(error instanceof Refusal, `${JSON.stringify(c)}: ${error.message}`);
        allowed = false;
      }
      check(allowed === c.allowed, `${JSON.stringify(c)}: ${allowed ? "allowed" : "refused"}`);
    }
  },

  async requests_answered_within_grants({ binary, browser }) {
    const folder = join(tempDir("plugin"), "requester");
    mkdirSync(folder, { recursive: true });
    const workspace = tempDir("workspace");
    writeFileSync(join(workspace, "notes.txt"), "a workspace note");
    const settings = join(tempDir("settings"), "settings.json");
    writeFileSync(settings, JSON.stringify({ size: 3 }));
    // A web server of the test's own: a text, a body larger than the stream window, and a
    // redirect to a host name the grant does not cover.
    const server = createServer((req, res) => {
      if (req.url === "/hello") res.end("fetched body");
      else if (req.url === "/big") res.end(Buffer.alloc(3 * 1024 * 1024, 7));
      else {
        res.writeHead(302, { location: `http://localhost:${server.address().port}/hello` });
        res.end();
      }
    });
    await new Promise((done) => server.listen(0, "127.0.0.1", done));
    writeFileSync(join(folder, "main.ts"), PLUGIN.replaceAll("__PORT__", String(server.address().port)));
    const grants = ["fs.read", "fs.write:data", "process:echo", "net:127.0.0.1"].flatMap((g) => ["--grant", g]);
    const host = startDevHost(binary, folder, ["--workspace", workspace, "--settings", settings, "--no-watch", ...grants]);
    try {
      const page = await openPage(browser, await host.url);
      const view = page.locator(".view-card");
      await view.getByText("done", { exact: true }).waitFor();
      const lines = (await view.locator(".text").allTextContents()).join("\n");
      const wanted = [
        "read: a workspace note",
        "list: notes.txt",
        "write outside failed: PermissionNotGranted: PermissionNotGranted: requester has no grant for fs.write",
        "write data: kept",
        "escape failed: PermissionNotGranted",
        'storage: {"value":41}',
        'setting: "blue"',
        "setting given: 3",
        "echo: from child (exit 0)",
        "sh failed: PermissionNotGranted: PermissionNotGranted: requester has no grant for process (sh)",
        "env failed: PermissionNotGranted: PermissionNotGranted: requester has no grant for env",
        "models failed: Error: the development host has no models or agents: host/models.list needs the application",
        "fetch: fetched body",
        "big body: 3145728",
        "redirect away failed: PermissionNotGranted: PermissionNotGranted: requester has no grant for net (localhost)",
      ];
      for (const w of wanted) check(lines.includes(w), `missing "${w}" in:\n${lines}`);
      check(readFileSync(join(workspace, "notes.txt"), "utf8") === "a workspace note", "a refused write changed the file");
      const stored = JSON.parse(readFileSync(join(host.scratch, "storage.json"), "utf8"));
      check(stored.visits === 41, `storage file holds ${JSON.stringify(stored)}`);
      const saved = JSON.parse(readFileSync(join(host.scratch, "settings.json"), "utf8"));
      check(saved.colour === "blue", `settings file holds ${JSON.stringify(saved)}`);
      // The page shows each host request with its answer.
      await page.locator("#log .kind-request", { hasText: "host/fs.read" }).first().waitFor();
      await page.locator("#log .kind-answer", { hasText: "host/models.list: error -32004" }).waitFor();
      await page.locator("#log .kind-answer", { hasText: "host/process.spawn: error -32001" }).waitFor();
    } finally {
      await host.stop();
      server.close();
    }
  },
});
