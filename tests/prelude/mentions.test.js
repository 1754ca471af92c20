// Mentions: how an entry is stored, the token check, the list the composer reads before and
// after the host's first push, and the pushes themselves.
import { eq, ok, throws } from "./support/assert.js";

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

const push = (mentions) => host.message({ jsonrpc: "2.0", method: "ui/mention_registry", params: { mentions } });

test("mentions.set stores strings, with defaults, optional members only when they hold something", () => {
  const api = load();
  const cases = [
    [{ token: "x" }, [{ id: "x", token: "x", label: "x", prompt: "" }]],
    [[{ token: "a", id: 5, label: "A", prompt: "see {token}" }, { token: "b", detail: "d", icon: "file", keywords: "k1 k2" }], [
      { id: "5", token: "a", label: "A", prompt: "see {token}" },
      { id: "b", token: "b", label: "b", detail: "d", icon: "file", keywords: "k1 k2", prompt: "" },
    ]],
    [[{ token: "z", detail: "", icon: 0, keywords: false, prompt: null }], [{ id: "z", token: "z", label: "z", prompt: "" }]],
    [[{ token: 12, detail: 3 }], [{ id: "12", token: "12", label: "12", detail: "3", prompt: "" }]],
    [undefined, []],
    [[], []],
  ];
  for (const [given, stored] of cases) {
    eq(api.mentions.set(given), undefined);
    eq(JSON.parse(host.glue.list("mentions")), stored, JSON.stringify(given));
  }
  eq(host.changed.length, cases.length);
});

test("a token that is empty or holds white space throws and keeps the old list", () => {
  const api = load();
  api.mentions.set([{ token: "kept" }]);
  host.changed.length = 0;
  for (const bad of [[{ token: "ok" }, { token: "a b" }], { token: "" }, { token: "tab\there" }, [{}], [null], ["x"], { token: "new\nline" }]) {
    throws(() => api.mentions.set(bad), { name: "TypeError", message: "a mention needs a token without spaces" }, JSON.stringify(bad));
  }
  eq(JSON.parse(host.glue.list("mentions")).map((m) => m.token), ["kept"]);
  eq(host.changed, []);
});

test("mentions.list: this plugin's own as frozen copies before a push, then the mirror's own objects", () => {
  const api = load((api) => api.mentions.set([{ token: "a", label: "A" }]));
  const own = api.mentions.list();
  eq(own, [{ id: "a", token: "a", label: "A", prompt: "", plugin: "demo" }]);
  ok(Object.isFrozen(own[0]), "frozen");
  eq(JSON.parse(host.glue.list("mentions")), [{ id: "a", token: "a", label: "A", prompt: "" }], "the stored entry is untouched");
  push([{ id: "x", token: "x", label: "X", prompt: "", plugin: "other" }]);
  const first = api.mentions.list();
  const second = api.mentions.list();
  ok(first !== second && first[0] === second[0], "a new list of the same objects");
  ok(Object.isFrozen(first[0]), "pushed entries are frozen");
  eq(first, [{ id: "x", token: "x", label: "X", prompt: "", plugin: "other" }]);
  first.pop();
  eq(api.mentions.list().length, 1);
  push(undefined);
  eq(api.mentions.list(), []);
});

test("a mention push of the wrong shape throws and keeps the last good mirror", () => {
  const api = load();
  push([{ token: "kept" }]);
  for (const bad of [{ token: "a" }, "x", [null], [[1]]]) {
    let error;
    try {
      push(bad);
    } catch (caught) {
      error = caught;
    }
    eq(error && error.message, "the pushed mentions are not a list of objects", JSON.stringify(bad));
  }
  eq(api.mentions.list(), [{ token: "kept" }]);
});
