// The page's kernel on its own: patches applied to a DOM tree in a real browser, a lost tree
// asking for a resync, the `seen` rule for a field the user types in, and the payload each
// element sends with its events.
import { join } from "node:path";
import { ROOT, check, openPage, runCases, startDevHost } from "./harness.mjs";

// Each case: patches for view 1 and the text of the view's mount after them ("|" between the
// texts of leaf nodes in document order), or the word "lost" when the kernel must ask again.
const PATCHES = [
  {
    name: "a first patch builds the tree top-down",
    patches: [{ view: 1, reset: true, seen: 0, ops: [
      { op: "create", id: 1, type: "div", props: {} },
      { op: "create", id: 2, type: "text", props: { text: "a" } },
      { op: "insert", parent: 1, id: 2 },
      { op: "create", id: 3, type: "text", props: { text: "b" } },
      { op: "insert", parent: 1, id: 3 },
      { op: "root", id: 1 },
    ] }],
    drawn: "a|b",
  },
  {
    name: "moves, an insert before a kept child and a remove",
    patches: [
      { view: 1, reset: true, seen: 0, ops: [
        { op: "create", id: 1, type: "div", props: {} },
        ...["A", "B", "C"].flatMap((t, i) => [{ op: "create", id: i + 2, type: "text", props: { text: t } }, { op: "insert", parent: 1, id: i + 2 }]),
        { op: "root", id: 1 },
      ] },
      // C, A, B: B to the end, then A before B.
      { view: 1, seen: 0, ops: [{ op: "move", parent: 1, id: 3 }, { op: "move", parent: 1, id: 2, before: 3 }] },
      { view: 1, seen: 0, ops: [
        { op: "remove", id: 4 },
        { op: "create", id: 5, type: "text", props: { text: "N" } },
        { op: "insert", parent: 1, id: 5, before: 3 },
      ] },
    ],
    drawn: "A|N|B",
  },
  {
    name: "setText and setProps with unset",
    patches: [
      { view: 1, reset: true, seen: 0, ops: [{ op: "create", id: 1, type: "button", props: { label: "old", variant: "primary" } }, { op: "root", id: 1 }] },
      { view: 1, seen: 0, ops: [{ op: "setProps", id: 1, props: { label: "new" }, unset: ["variant"] }] },
    ],
    drawn: "new",
    check: (mount) => mount.querySelector("button").dataset.variant === "",
  },
  {
    name: "a new root replaces the old one, and a null root empties the view",
    patches: [
      { view: 1, reset: true, seen: 0, ops: [{ op: "create", id: 1, type: "text", props: { text: "first" } }, { op: "root", id: 1 }] },
      { view: 1, seen: 0, ops: [{ op: "create", id: 2, type: "empty", props: { text: "second" } }, { op: "root", id: 2 }, { op: "remove", id: 1 }] },
    ],
    drawn: "second",
  },
  {
    name: "a reset drops what was held",
    patches: [
      { view: 1, reset: true, seen: 0, ops: [{ op: "create", id: 1, type: "text", props: { text: "gone" } }, { op: "root", id: 1 }] },
      { view: 1, reset: true, seen: 0, ops: [{ op: "create", id: 1, type: "text", props: { text: "again" } }, { op: "root", id: 1 }] },
    ],
    drawn: "again",
  },
  {
    name: "an operation on a node the kernel does not hold loses the tree",
    patches: [
      { view: 1, reset: true, seen: 0, ops: [{ op: "create", id: 1, type: "div", props: {} }, { op: "root", id: 1 }] },
      { view: 1, seen: 0, ops: [{ op: "setText", id: 9, text: "x" }] },
    ],
    drawn: "lost",
  },
  {
    name: "a change before any whole tree loses the tree",
    patches: [{ view: 1, seen: 0, ops: [{ op: "root", id: null }] }],
    drawn: "lost",
  },
];

// Each case: one node, what the user does to it, and the event and payload that go out.
const EVENTS = [
  { type: "button", props: { label: "go", onClick: true }, act: "click button", event: "onClick", payload: null },
  { type: "input", props: { value: "", onChange: true }, act: "fill input abc", event: "onChange", payload: "abc" },
  { type: "input", props: { value: "", onSubmit: true }, act: "press input Enter", event: "onSubmit", payload: "" },
  { type: "checkbox", props: { label: "on?", checked: false, onChange: true }, act: "click input", event: "onChange", payload: true },
  { type: "switch", props: { checked: true, onChange: true }, act: "click input", event: "onChange", payload: false },
  { type: "select", props: { options: ["a", { value: "b", label: "Bee" }], value: "a", onChange: true }, act: "select select b", event: "onChange", payload: "b" },
  { type: "tabs", props: { tabs: [{ id: "one", label: "One" }, { id: "two", label: "Two" }], value: "one", onChange: true }, act: "click button >> nth=1", event: "onChange", payload: "two" },
  { type: "list", props: { items: [{ label: "x", onClick: true, actions: [] }, { label: "y", actions: [{ label: "Del", onClick: true }] }] }, act: "click .action", event: "items.1.actions.0.onClick", payload: null },
  { type: "tree", props: { items: [{ label: "root", open: false, onToggle: true, children: [{ label: "leaf", children: [] }] }] }, act: "click .twist", event: "items.0.onToggle", payload: true },
  { type: "div", props: { keys: { escape: true }, children: [] }, act: "press div Escape", event: "keys.escape", payload: { key: "escape" } },
  { type: "editor", props: { value: "", onChange: true }, act: "fill textarea hi", event: "onChange", payload: "hi" },
];

// Every node type a view may hold, with props it commonly has; containers get a text child.
const EVERY_TYPE = {
  div: { display: "flex", gap: "small" }, canvas: { width: 40, height: 20, commands: [{ op: "rect", x: 0, y: 0, w: 10, h: 10, fill: "primary" }] },
  text: { text: "t", style: "heading" }, markdown: { text: "# Title\n\n*em* and `code`" }, code: { text: "x = 1", language: "js" },
  diff: { diff: "@@\n-a\n+b", path: "f.txt" }, icon: { name: "check" }, image: { id: "img-1", width: 10 }, button: { label: "b" },
  input: { value: "v", placeholder: "p" }, checkbox: { checked: true, label: "c" }, switch: { checked: false }, select: { options: ["a", "b"], value: "b" },
  combobox: { options: ["x"], value: "x" }, badge: { text: "new", variant: "info" }, list: { items: [{ label: "l", actions: [] }] },
  tabs: { tabs: ["one", "two"], value: "one" }, collapsible: { title: "more", open: true }, item: {}, card: { title: "card" }, panel: { title: "panel" },
  slot: { name: "s" }, setting: { label: "Colour", description: "the colour" }, callout: { title: "note", tone: "warning" }, progress: { value: 0.5 },
  view: { view: 12345 }, popover: { open: true }, overlay: { open: false }, split: {}, divider: {}, spacer: {}, spinner: {}, empty: { text: "nothing" },
  scroller: {}, tree: { items: [{ label: "root", children: [{ label: "leaf", children: [] }] }] }, editor: { value: "text" },
  plugin_panel: { plugin: "other" }, terminal: { terminal: "t1" }, security_card: { kind: "approval", id: "a1", chatId: "c1" },
  secret_input: { id: "s", plugin: "p", setting: "token" }, tool_view: { call: { id: "c", name: "grep" }, id: "c" },
};
const CONTAINERS = new Set(["div", "popover", "overlay", "split", "collapsible", "item", "card", "panel", "slot", "setting", "callout", "combobox", "scroller"]);

async function kernelPage(browser, url) {
  const page = await openPage(browser, url);
  await page.evaluate(async () => {
    const { Kernel } = await import("/kernel.js");
    window.sent = [];
    window.lost = [];
    window.fresh = () => {
      const mount = document.createElement("div");
      mount.id = "probe";
      document.getElementById("probe")?.remove();
      document.body.prepend(mount);
      const kernel = new Kernel({ post: (_a, body) => window.sent.push(body), onLost: (view) => window.lost.push(view) });
      kernel.tree(1, mount);
      window.kernel = kernel;
      window.sent = [];
      window.lost = [];
    };
  });
  return page;
}

async function act(page, how) {
  const [verb, ...rest] = how.split(" ");
  const target = page.locator("#probe").locator(verb === "click" ? rest.join(" ") : rest[0]).first();
  if (verb === "click") await target.click();
  else if (verb === "fill") await target.fill(rest.slice(1).join(" "));
  else if (verb === "press") await target.press(rest[1]);
  else if (verb === "select") await target.selectOption(rest[1]);
}

await runCases({
  async patches_draw_the_tree({ binary, browser }) {
    const host = startDevHost(binary, join(ROOT, "examples/hello"), ["--no-watch"]);
    try {
      const page = await kernelPage(browser, await host.url);
      for (const c of PATCHES) {
        const outcome = await page.evaluate((patches) => {
          window.fresh();
          for (const p of patches) window.kernel.patch(p);
          const mount = document.getElementById("probe");
          if (window.lost.length > 0) return { drawn: "lost", held: mount.childElementCount };
          const leaves = [...mount.querySelectorAll("*")].filter((e) => e.childElementCount === 0).map((e) => e.textContent);
          return { drawn: leaves.join("|") };
        }, c.patches);
        check(outcome.drawn === c.drawn, `${c.name}: drawn ${JSON.stringify(outcome.drawn)}, wanted ${JSON.stringify(c.drawn)}`);
        if (outcome.drawn === "lost") check(outcome.held === 0, `${c.name}: a lost tree is still drawn`);
        if (c.check) check(await page.evaluate(`(${c.check})(document.getElementById("probe"))`), `${c.name}: the node's props are not drawn`);
      }
    } finally {
      await host.stop();
    }
  },

  async every_type_draws({ binary, browser }) {
    const host = startDevHost(binary, join(ROOT, "examples/hello"), ["--no-watch"]);
    try {
      const page = await kernelPage(browser, await host.url);
      const drawn = await page.evaluate(
        ({ types, containers }) => {
          window.fresh();
          const ops = [{ op: "create", id: 1, type: "div", props: {} }];
          let id = 2;
          for (const [type, props] of Object.entries(types)) {
            const node = id++;
            ops.push({ op: "create", id: node, type, props });
            if (containers.includes(type)) {
              ops.push({ op: "create", id: id, type: "text", props: { text: `inside ${type}` } }, { op: "insert", parent: node, id });
              id++;
            }
            ops.push({ op: "insert", parent: 1, id: node });
          }
          ops.push({ op: "root", id: 1 });
          window.kernel.patch({ view: 1, reset: true, seen: 0, ops });
          const probe = document.getElementById("probe");
          return {
            lost: window.lost.length,
            types: [...probe.querySelectorAll("[data-type]")].map((e) => e.dataset.type),
            unknown: probe.innerText.includes("the page does not draw"),
            inside: [...probe.querySelectorAll("[data-type=text]")].map((e) => e.textContent).filter((t) => t.startsWith("inside")).length,
          };
        },
        { types: EVERY_TYPE, containers: [...CONTAINERS] },
      );
      check(drawn.lost === 0 && !drawn.unknown, `a type was not drawn: ${JSON.stringify(drawn)}`);
      for (const type of Object.keys(EVERY_TYPE)) check(drawn.types.includes(type), `no ${type} node on the page`);
      check(drawn.inside === CONTAINERS.size, `children drawn in ${drawn.inside} of ${CONTAINERS.size} containers`);
      check(page.errors.length === 0, `page errors: ${page.errors}`);
    } finally {
      await host.stop();
    }
  },

  async events_carry_their_payloads({ binary, browser }) {
    const host = startDevHost(binary, join(ROOT, "examples/hello"), ["--no-watch"]);
    try {
      const page = await kernelPage(browser, await host.url);
      for (const c of EVENTS) {
        await page.evaluate(({ type, props }) => {
          window.fresh();
          window.kernel.patch({ view: 1, reset: true, seen: 0, ops: [{ op: "create", id: 7, type, props }, { op: "root", id: 7 }] });
        }, c);
        await act(page, c.act);
        await page.waitForFunction(() => window.sent.length > 0).catch((e) => {
          throw new Error(`${c.type}: nothing sent after "${c.act}": ${e.message}`);
        });
        const sent = await page.evaluate(() => window.sent.at(-1));
        check(sent.view === 1 && sent.node === 7 && sent.event === c.event, `${c.type}: sent ${JSON.stringify(sent)}`);
        check(JSON.stringify(sent.payload) === JSON.stringify(c.payload), `${c.type} ${c.event}: payload ${JSON.stringify(sent.payload)}`);
        check(typeof sent.seq === "number" && sent.seq > 0, `${c.type}: no seq`);
      }
    } finally {
      await host.stop();
    }
  },

  // The user types ahead of the plugin: a patch that saw an older event keeps the field's
  // text; one that saw the latest event draws the plugin's value.
  async seen_keeps_the_users_text({ binary, browser }) {
    const host = startDevHost(binary, join(ROOT, "examples/hello"), ["--no-watch"]);
    try {
      const page = await kernelPage(browser, await host.url);
      await page.evaluate(() => {
        window.fresh();
        window.kernel.patch({ view: 1, reset: true, seen: 0, ops: [{ op: "create", id: 1, type: "input", props: { value: "", onChange: true } }, { op: "root", id: 1 }] });
      });
      const field = page.locator("#probe input");
      await field.pressSequentially("abc");
      await page.waitForFunction(() => window.sent.length === 3);
      const seqs = await page.evaluate(() => window.sent.map((s) => s.seq));
      await page.evaluate((seen) => window.kernel.patch({ view: 1, seen, ops: [{ op: "setProps", id: 1, props: { value: "a" } }] }), seqs[0]);
      check((await field.inputValue()) === "abc", "a patch behind the user's typing replaced the text");
      await page.evaluate((seen) => window.kernel.patch({ view: 1, seen, ops: [{ op: "setProps", id: 1, props: { value: "ABC" } }] }), seqs[2]);
      check((await field.inputValue()) === "ABC", "a patch that saw the latest event was not drawn");
    } finally {
      await host.stop();
    }
  },
});
