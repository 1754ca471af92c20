// @prelude sources
// Observing hooks and the registries other plugins push.
import { eq, ok, throws } from "./support/assert.js";
import { mirrors } from "../../src/prelude/state.js";
import { stateOf } from "../../src/prelude/features/runtime.js";

test("after_turn and tool_call hooks are called in order, failures reported by hook name", async () => {
  host.load(() => {});
  host.take();
  const seen = [];
  stateOf("hooks").after_turn = [
    (turn) => seen.push(["a", turn.n]),
    () => {
      throw new Error("after broke");
    },
    (turn) => seen.push(["c", turn.n]),
  ];
  stateOf("hooks").tool_call = [async () => Promise.reject(new Error("call broke"))];
  eq(host.message({ jsonrpc: "2.0", method: "hook/after_turn", params: { n: 1 } }), 0);
  host.message({ jsonrpc: "2.0", method: "hook/tool_call", params: {} });
  await host.idle();
  eq(seen, [["a", 1], ["c", 1]]);
  eq(host.take().map((m) => m.params.message.split("\n")[0]), [
    "a after_turn hook failed: Error: after broke",
    "a tool_call hook failed: Error: call broke",
  ]);
});

test("registry pushes fill the mirrors, empty when absent, mentions frozen", () => {
  host.load(() => {});
  eq([mirrors.slash, mirrors.toolRenderers, mirrors.mentions], [null, null, null]);
  const push = (method, params) => host.message({ jsonrpc: "2.0", method, params });
  push("ui/slash_registry", { commands: [{ name: "s" }] });
  push("ui/tool_renderer_registry", {});
  push("ui/mention_registry", { mentions: [{ id: "m" }] });
  eq([mirrors.slash, mirrors.toolRenderers, mirrors.mentions], [[{ name: "s" }], [], [{ id: "m" }]]);
  ok(Object.isFrozen(mirrors.mentions[0]), "a mention entry is frozen");
});

test("hooks.on takes the four hooks only; its remover takes out every occurrence", async () => {
  let api;
  host.load((given) => (api = given));
  throws(() => api.hooks.on("before_turn", () => {}), { name: "TypeError", message: "unknown hook before_turn" });
  throws(() => api.hooks.on("toString", () => {}), { name: "TypeError", message: "unknown hook toString" });
  throws(() => api.hooks.on("after_turn", "x"), { name: "TypeError" });
  const seen = [];
  const fn = (turn) => seen.push(turn.n);
  const remove = api.hooks.on("after_turn", fn);
  api.hooks.on("after_turn", fn);
  api.hooks.on("after_turn", () => seen.push("other"));
  host.message({ jsonrpc: "2.0", method: "hook/after_turn", params: { n: 1 } });
  remove();
  host.message({ jsonrpc: "2.0", method: "hook/after_turn", params: { n: 2 } });
  eq(seen, [1, 1, "other", "other"]);
});

// The before_prompt waterfall: each hook's answer, and the text it leaves for the next.
const REJECTS = Symbol("rejects");
const WATERFALL = [
  ["no hooks", [], "start"],
  ["a string answer", ["one"], "one"],
  ["an object after a string", ["one", { text: "two", extra: 1 }], "two"],
  ["a number keeps the text", ["one", 5], "one"],
  ["an object whose text is not a string keeps it", [{ text: 3 }], "start"],
  ["nothing keeps the text", [undefined, null], "start"],
  ["a rejection is skipped", ["one", REJECTS, "three"], "three"],
];

test("hook/before_prompt runs a waterfall of the hooks' texts", async () => {
  let api;
  host.load((given) => (api = given));
  for (const [what, answers, text] of WATERFALL) {
    stateOf("hooks").before_prompt = [];
    for (const answer of answers) {
      api.hooks.on("before_prompt", async () => {
        if (answer === REJECTS) throw new Error("no");
        return answer;
      });
    }
    host.take();
    host.message({ jsonrpc: "2.0", id: 3, method: "hook/before_prompt", params: { text: "start", context: {} } });
    await host.idle();
    const answer = host.take().find((message) => message.id === 3);
    eq(answer.result, { text }, what);
  }
});

test("each before_prompt hook sees the text so far and the context; a throw is reported", async () => {
  let api;
  host.load((given) => (api = given));
  host.take();
  const seen = [];
  api.hooks.on("before_prompt", (prompt) => (seen.push(prompt), `${prompt.text}+a`));
  api.hooks.on("before_prompt", () => {
    throw new Error("hook broke");
  });
  api.hooks.on("before_prompt", async (prompt) => (seen.push(prompt), { text: `${prompt.text}+c` }));
  host.message({ jsonrpc: "2.0", id: 1, method: "hook/before_prompt", params: { text: "t", context: { chat: 1 } } });
  await host.idle();
  eq(seen, [{ text: "t", context: { chat: 1 } }, { text: "t+a", context: { chat: 1 } }]);
  const [log, answer] = host.take();
  eq(log.params.message.split("\n")[0], "a before_prompt hook failed: Error: hook broke");
  eq(answer, { jsonrpc: "2.0", id: 1, result: { text: "t+a+c" } });
});
