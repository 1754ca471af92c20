// The development page on real plugins: views drawn from their patches, events sent back,
// reloads on save that keep view state without reloading the page, and failures shown.
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ROOT, check, copyExample, openPage, runCases, startDevHost, tempDir } from "./harness.mjs";

function writePlugin(name, source) {
  const dir = join(tempDir("plugin"), name);
  mkdirSync(dir, { recursive: true });
  writeFileSync(join(dir, "main.ts"), source);
  return dir;
}

async function withDevHost(binary, folder, extra, body) {
  const host = startDevHost(binary, folder, extra);
  try {
    await body(await host.url, host);
  } finally {
    const end = await host.stop();
    check(end.code === 0 || end.signal === "SIGTERM", `the dev host ended with ${JSON.stringify(end)}:\n${host.output()}`);
  }
}

await runCases({
  // The heading and the counter of examples/hello, drawn from its patches; a click goes back as
  // "ui/event" and its new render comes back as a patch. A second page gets the whole tree by a
  // resync, and a click there shows on both.
  async hello_click({ binary, browser }) {
    await withDevHost(binary, join(ROOT, "examples/hello"), [], async (url) => {
      const page = await openPage(browser, url);
      await page.getByRole("heading", { name: "hello from a plugin" }).waitFor();
      await page.getByText("clicked 0 times").waitFor();
      await page.getByRole("button", { name: "Click me" }).click();
      await page.getByText("clicked 1 times").waitFor();
      await page.locator("#log .kind-log", { hasText: "info: hello from a plugin, I am hello" }).waitFor();
      await page.locator("#status[data-state=loaded]").waitFor();

      const second = await openPage(browser, url);
      await second.getByText("clicked 1 times").waitFor();
      await second.getByRole("button", { name: "Click me" }).click();
      await page.getByText("clicked 2 times").waitFor();
      await second.getByText("clicked 2 times").waitFor();
      check(page.errors.length === 0 && second.errors.length === 0, `page errors: ${page.errors.concat(second.errors)}`);
    });
  },

  // Each contribution of examples/contributions runs from the page, as the kernel would run it.
  async contributions_run({ binary, browser }) {
    await withDevHost(binary, join(ROOT, "examples/contributions"), ["--no-watch"], async (url) => {
      const page = await openPage(browser, url);
      await page.locator("#section-commands").getByRole("button", { name: "Run" }).click();
      await page.locator("#log .kind-notice", { hasText: "run 1 of the counting command" }).waitFor();
      await page.locator("#app-info", { hasText: '"contributions.runs": 1' }).waitFor();

      const slash = page.locator("#section-slash");
      await slash.getByRole("textbox").fill("quiet words");
      await slash.getByRole("button", { name: "Run" }).click();
      await slash.locator(".result", { hasText: '"text": "QUIET WORDS"' }).waitFor();

      const palette = page.locator("#section-providers");
      await palette.getByRole("textbox").fill("re");
      await palette.getByRole("button", { name: "Search" }).click();
      await palette.locator(".list-item", { hasText: "Recipes" }).click();
      await page.locator("#log .kind-notice", { hasText: "opening Recipes" }).waitFor();

      const renderers = page.locator("#section-renderers");
      await renderers.getByRole("textbox").fill('{"id":"c7","name":"grep","kind":"search","status":"done","input":{"pattern":"TODO"}}');
      await renderers.getByRole("button", { name: "Draw a call" }).click();
      const card = page.locator("#tool-views .view-card");
      await card.getByText("grep TODO").waitFor();
      await card.getByText("done", { exact: true }).waitFor();
      await card.getByRole("button", { name: "Copy pattern" }).click();
      await page.locator("#log .kind-log", { hasText: "info: copied TODO" }).waitFor();
      await card.getByRole("button", { name: "Release" }).click();
      await card.waitFor({ state: "detached" });
      await page.locator("#section-mentions", { hasText: "@notes" }).waitFor();
      check(page.errors.length === 0, `page errors: ${page.errors}`);
    });
  },

  // Tools, agents and services run from the page; what needs the application's models fails
  // with an answer that names what is missing.
  async tools_agents_services_run({ binary, browser }) {
    await withDevHost(binary, join(ROOT, "examples/researcher"), ["--no-watch", "--grant", "tools.provide", "--grant", "models.use"], async (url) => {
      const page = await openPage(browser, url);
      const tools = page.locator("#section-tools");
      await tools.getByRole("textbox").fill('{"question":"why is the sky blue?"}');
      await tools.getByRole("button", { name: "Call" }).click();
      await tools.locator(".result", { hasText: '"isError": true' }).waitFor();
      await tools.locator(".result", { hasText: "the development host has no models or agents: host/models.prompt needs the application" }).waitFor();
    });
    await withDevHost(binary, join(ROOT, "examples/echo-agent"), ["--no-watch", "--grant", "agents.provide"], async (url) => {
      const page = await openPage(browser, url);
      const agents = page.locator("#section-agents");
      await agents.getByRole("button", { name: "Send" }).click();
      await agents.locator(".result", { hasText: '"sessionId": "echo-1"' }).waitFor();
      await agents.locator("input").fill("prompt");
      await agents.locator("textarea").fill('{"sessionId":"echo-1","text":"two words"}');
      await agents.getByRole("button", { name: "Send" }).click();
      await agents.locator(".result", { hasText: '"stopReason": "end_turn"' }).waitFor();
      await page.locator("#log-all").check();
      await page.locator("#log .entry", { hasText: '"text":"words "' }).first().waitFor();
    });
    await withDevHost(binary, join(ROOT, "examples/notes-provider"), ["--no-watch"], async (url) => {
      const page = await openPage(browser, url);
      const services = page.locator("#section-services");
      await services.locator("textarea").fill('{"text":"buy milk"}');
      await services.getByRole("button", { name: "Call" }).click();
      await services.locator(".result", { hasText: '"id": 1' }).waitFor();
      await services.locator("select").selectOption("read");
      await services.locator("textarea").fill('{"id":99}');
      await services.getByRole("button", { name: "Call" }).click();
      await services.locator(".result", { hasText: "error -32010" }).waitFor();
      await page.locator("#log .kind-log", { hasText: "added note 1" }).waitFor();
    });
  },

  // Saving the plugin's file reloads it: the page changes without being loaded again, and the
  // view keeps its state across the reload.
  async reload_on_save({ binary, browser }) {
    const folder = copyExample("hello");
    await withDevHost(binary, folder, [], async (url) => {
      const page = await openPage(browser, url);
      await page.getByRole("button", { name: "Click me" }).click();
      await page.getByText("clicked 1 times").waitFor();
      await page.evaluate(() => (window.sameDocument = true));
      const main = join(folder, "main.ts");
      writeFileSync(main, readFileSync(main, "utf8").replace('label: "Click me"', 'label: "Press me"'));
      await page.getByRole("button", { name: "Press me" }).waitFor();
      await page.locator("body[data-loads='2']").waitFor();
      await page.getByText("clicked 1 times").waitFor();
      check(await page.evaluate(() => window.sameDocument === true), "the page was loaded again");
      await page.getByRole("button", { name: "Press me" }).click();
      await page.getByText("clicked 2 times").waitFor();

      writeFileSync(join(folder, "greeting.json"), JSON.stringify({ text: "greetings, edited" }));
      await page.getByRole("heading", { name: "greetings, edited" }).waitFor();
      await page.locator("#log .kind-reload", { hasText: "greeting.json changed" }).first().waitFor();
    });
  },

  // A plugin that throws while it activates: its error is on the page; fixing the file loads it.
  async throwing_plugin({ binary, browser }) {
    const folder = writePlugin("thrower", 'export function activate() {\n  throw new Error("the plugin refuses to start");\n}\n');
    await withDevHost(binary, folder, [], async (url) => {
      const page = await openPage(browser, url);
      await page.locator("#status[data-state=failed]").waitFor();
      await page.locator("#problem", { hasText: "the plugin refuses to start" }).waitFor();
      await page.locator("#log .failed", { hasText: "the plugin refuses to start" }).waitFor();
      writeFileSync(
        join(folder, "main.ts"),
        'import { ui } from "quorvalent";\nexport function activate(api) {\n  api.slot("panel", () => ui.text("mended"));\n}\n',
      );
      await page.getByText("mended").waitFor();
      await page.locator("#status[data-state=loaded]").waitFor();
      check(await page.locator("#problem").isHidden(), "the old error is still shown");
    });
  },

  // A plugin that runs JavaScript without a break stops; the page shows the stop and its reason.
  async stopped_plugin({ binary, browser }) {
    const folder = writePlugin(
      "spinner",
      'import { ui } from "quorvalent";\nexport function activate(api) {\n  api.command({ id: "spin", title: "Spin", run: () => { for (;;) {} } });\n}\n',
    );
    await withDevHost(binary, folder, [], async (url) => {
      const page = await openPage(browser, url);
      await page.locator("#section-commands").getByRole("button", { name: "Run" }).click();
      await page.locator("#status[data-state=stopped]").waitFor();
      await page.locator("#problem", { hasText: "stopped (busy)" }).waitFor();
      await page.locator("#log .kind-stopped", { hasText: "stopped (busy)" }).waitFor();
      // A stopped plugin answers nothing: the page is told so at once.
      await page.locator("#section-commands").getByRole("button", { name: "Run" }).click();
      await page.locator("#section-commands .result.error", { hasText: "spinner is not running (stopped)" }).waitFor();
    });
  },
});
