// @prelude sources
// Observing hooks and the registries other plugins push.
import { eq, ok } from "./support/assert.js";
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
