// The screenshots of the example plugins in docs/screenshots are current: each example is run
// in the development host, its page drawn in headless Chromium and compared with the picture
// loosely (a few pixels may differ, the layout may not). QPH_UPDATE_SCREENSHOTS=1 writes them.
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { ROOT, check, openPage, runCases, startDevHost } from "./harness.mjs";

const SHOTS = join(ROOT, "docs", "screenshots");
const UPDATE = process.env.QPH_UPDATE_SCREENSHOTS === "1";
// Share of pixels allowed to differ noticeably (a channel off by more than 48 of 255).
const LOOSENESS = 0.02;

// Each example: the grants it needs and what to wait for (and do) before the picture.
const EXAMPLES = {
  hello: { grants: [], ready: (page) => page.getByText("clicked 0 times").waitFor() },
  contributions: {
    grants: [],
    ready: async (page) => {
      await page.locator("#section-renderers").getByRole("button", { name: "Draw a call" }).click();
      await page.getByRole("button", { name: "Copy pattern" }).waitFor();
      await page.locator("#section-providers").getByRole("button", { name: "Search" }).click();
      await page.locator("#section-providers .list-item", { hasText: "Recipes" }).waitFor();
    },
  },
  "echo-agent": { grants: ["agents.provide"], ready: (page) => page.locator("#section-agents", { hasText: "Echo" }).waitFor() },
  researcher: { grants: ["tools.provide", "models.use"], ready: (page) => page.locator("#section-tools", { hasText: "Research" }).waitFor() },
  "notes-provider": { grants: [], ready: (page) => page.locator("#section-services", { hasText: "notes" }).waitFor() },
};

// Compares two PNGs in the page: the share of pixels that differ, or 1 when the sizes do.
function difference(page, a, b) {
  return page.evaluate(async ([a, b]) => {
    const load = (data) =>
      new Promise((done, fail) => {
        const img = new Image();
        img.onload = () => done(img);
        img.onerror = () => fail(new Error("not an image"));
        img.src = `data:image/png;base64,${data}`;
      });
    const [x, y] = await Promise.all([load(a), load(b)]);
    if (x.width !== y.width || x.height !== y.height) return { share: 1, sizes: [x.width, x.height, y.width, y.height] };
    const pixels = (img) => {
      const c = document.createElement("canvas");
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext("2d");
      g.drawImage(img, 0, 0);
      return g.getImageData(0, 0, img.width, img.height).data;
    };
    const p = pixels(x);
    const q = pixels(y);
    let differ = 0;
    for (let i = 0; i < p.length; i += 4) {
      if (Math.max(Math.abs(p[i] - q[i]), Math.abs(p[i + 1] - q[i + 1]), Math.abs(p[i + 2] - q[i + 2])) > 48) differ++;
    }
    return { share: differ / (p.length / 4) };
  }, [a.toString("base64"), b.toString("base64")]);
}

const cases = {};
for (const [name, example] of Object.entries(EXAMPLES)) {
  cases[name] = async ({ binary, browser }) => {
    const grants = example.grants.flatMap((g) => ["--grant", g]);
    const host = startDevHost(binary, join(ROOT, "examples", name), ["--no-watch", ...grants]);
    try {
      const page = await openPage(browser, await host.url);
      await page.locator("#status[data-state=loaded]").waitFor();
      await example.ready(page);
      // Nothing hovered: the pointer goes to a corner outside the picture.
      await page.mouse.move(0, 0);
      const shot = await page.locator("#main").screenshot({ animations: "disabled", caret: "hide" });
      const path = join(SHOTS, `${name}.png`);
      if (UPDATE) {
        mkdirSync(SHOTS, { recursive: true });
        writeFileSync(path, shot);
        return;
      }
      check(existsSync(path), `${path} is missing: run the test with QPH_UPDATE_SCREENSHOTS=1 to make it`);
      const { share, sizes } = await difference(page, readFileSync(path), shot);
      check(
        share <= LOOSENESS,
        `${name}: the page no longer looks like ${path} (${sizes ? `sizes ${sizes}` : `${(share * 100).toFixed(1)}% of pixels differ`}); ` +
          "if the change is meant, run the test with QPH_UPDATE_SCREENSHOTS=1",
      );
    } finally {
      await host.stop();
    }
  };
}

await runCases(cases);
