// Palette modes: registration checks, their list form, and the kernel's searches and runs.
import { eq, throws } from "./support/assert.js";

function load(activate) {
  let api;
  host.load((given) => {
    api = given;
    if (activate !== undefined) activate(given);
  });
  host.take();
  host.changed.length = 0;
  return api;
}

test("a palette provider needs an id, search and run", () => {
  const api = load();
  const fn = () => [];
  const message = "a palette provider needs an id, search(query) and run(item)";
  for (const def of [null, {}, { id: 1, search: fn, run: fn }, { id: "a", run: fn }, { id: "a", search: fn }, { id: "a", search: fn, run: {} }]) {
    throws(() => api.palette.provider(def), { name: "TypeError", message }, JSON.stringify(def));
  }
  eq(host.changed, []);
});

test("palette modes list in registration order; removal only of the very registration", () => {
  const api = load();
  const fn = () => [];
  const a = api.palette.provider({ id: "a", search: fn, run: fn });
  api.palette.provider({ id: "b", prefix: ">", title: "Bee", search: fn, run: fn });
  const a2 = api.palette.provider({ id: "a", title: "Again", search: fn, run: fn });
  eq(JSON.parse(host.glue.list("palette")), [
    { id: "a", prefix: null, title: "Again" },
    { id: "b", prefix: ">", title: "Bee" },
  ]);
  a.remove();
  eq(JSON.parse(host.glue.list("palette")).length, 2);
  a2.remove();
  eq(JSON.parse(host.glue.list("palette")), [{ id: "b", prefix: ">", title: "Bee" }]);
  eq(host.changed, ["palette", "palette", "palette", "palette"]);
});

test("searches and runs answer what the mode gives, and its failures as errors", async () => {
  const queries = [];
  const ran = [];
  load((api) => {
    api.palette.provider({
      id: "files",
      search: (query) => { queries.push(query); return [{ label: `${query}.txt` }]; },
      run: async (item) => { ran.push(item); },
    });
    api.palette.provider({ id: "garbage", search: () => ({ items: [1] }), run: () => 5 });
    api.palette.provider({ id: "late", search: async () => "nope", run() {} });
    api.palette.provider({ id: "throws", search: () => { throw new Error("index gone"); }, run: () => { throw new Error("cannot"); } });
    api.palette.provider({ id: "rejects", search: async () => { throw new Error("later"); }, run() {} });
  });
  const cases = [
    ["ui/palette_search", { id: "files", query: "read" }, { result: { items: [{ label: "read.txt" }] } }],
    ["ui/palette_search", { id: "files" }, { result: { items: [{ label: ".txt" }] } }],
    ["ui/palette_search", { id: "files", query: 42 }, { result: { items: [{ label: "42.txt" }] } }],
    ["ui/palette_search", { id: "garbage", query: "x" }, { result: { items: [] } }],
    ["ui/palette_search", { id: "late", query: "x" }, { result: { items: [] } }],
    ["ui/palette_search", { id: "throws", query: "x" }, { error: { code: -32603, message: "index gone" } }],
    ["ui/palette_search", { id: "rejects", query: "x" }, { error: { code: -32603, message: "later" } }],
    ["ui/palette_search", { id: "none", query: "x" }, { error: { code: -32603, message: "demo has no palette provider none" } }],
    ["ui/palette_run", { id: "files", item: { label: "read.txt", path: "/r" } }, { result: {} }],
    ["ui/palette_run", { id: "garbage", item: 1 }, { result: {} }],
    ["ui/palette_run", { id: "throws", item: 1 }, { error: { code: -32603, message: "cannot" } }],
    ["ui/palette_run", { id: "none" }, { error: { code: -32603, message: "demo has no palette provider none" } }],
  ];
  cases.forEach(([method, params], i) => host.message({ jsonrpc: "2.0", id: i + 1, method, params }));
  await host.idle();
  eq(host.take().sort((a, b) => a.id - b.id), cases.map(([, , answer], i) => ({ jsonrpc: "2.0", id: i + 1, ...answer })));
  eq(queries, ["read", "", "42"]);
  eq(ran, [{ label: "read.txt", path: "/r" }]);
});
