// @prelude sources
// The host's requests: the table, the unknown-method answer and the error mapping.
import { eq } from "./support/assert.js";
import { REQUESTS } from "../../src/prelude/requests.js";
import { stateOf } from "../../src/prelude/features/runtime.js";

function ask(method, params, id = 7) {
  host.message({ jsonrpc: "2.0", id, method, params });
}

function serviceFailure() {
  const error = new Error("no such file");
  error.serviceError = { _tag: "NotFound", path: "/a" };
  error.rpcCode = -1;
  return error;
}

test("initialize and shutdown answer an empty object and change nothing", () => {
  host.load(() => {});
  host.take();
  ask("initialize", { anything: 1 }, 1);
  ask("shutdown", undefined, "s");
  eq(host.takeTexts(), [
    '{"jsonrpc":"2.0","id":1,"result":{}}',
    '{"jsonrpc":"2.0","id":"s","result":{}}',
  ]);
  eq(host.changed, []);
});

test("methods no table holds are answered -32601 with the plugin's name", () => {
  host.load(() => {}, { plugin: "notes" });
  host.take();
  for (const method of ["nope", "ui/nope", "agents/prompt", "toString", "__proto__"]) {
    ask(method, {});
    eq(host.take(), [
      { jsonrpc: "2.0", id: 7, error: { code: -32601, message: `notes does not answer ${method}` } },
    ], method);
  }
});

// Handlers' outcomes, and the answer each gives.
const OUTCOMES = [
  ["returns nothing", () => undefined, { result: null }],
  ["returns a value", () => [1, "two"], { result: [1, "two"] }],
  ["resolves", async () => ({ a: 1 }), { result: { a: 1 } }],
  ["throws", () => { throw new Error("broke"); }, { error: { code: -32603, message: "broke" } }],
  ["rejects", async () => { throw new TypeError("late"); }, { error: { code: -32603, message: "late" } }],
  ["throws a string", () => { throw "plain"; }, { error: { code: -32603, message: "plain" } }],
  ["throws a number", () => { throw 42; }, { error: { code: -32603, message: "42" } }],
  [
    "throws with rpcCode",
    () => { throw Object.assign(new Error("no agent"), { rpcCode: -32602 }); },
    { error: { code: -32602, message: "no agent" } },
  ],
  [
    "rejects with a service error",
    async () => { throw serviceFailure(); },
    { error: { code: -32010, message: "no such file", data: { _tag: "NotFound", path: "/a" } } },
  ],
  ["returns a BigInt", () => 5n, { error: { code: -32603, message: "BigInt are forbidden in JSON.stringify" } }],
  [
    "resolves with a cycle",
    async () => {
      const cycle = {};
      cycle.cycle = cycle;
      return cycle;
    },
    { error: { code: -32603, message: "circular reference" } },
  ],
  [
    "returns an object whose then getter throws",
    () => ({ get then() { throw new Error("no then"); } }),
    { error: { code: -32603, message: "no then" } },
  ],
  [
    "returns a thenable",
    () => ({ then: (resolve) => resolve("via then") }),
    { result: "via then" },
  ],
];

test("a handler's outcome becomes exactly one answer", async () => {
  host.load(() => {});
  host.take();
  for (const [what, handler, answer] of OUTCOMES) {
    REQUESTS["test/method"] = handler;
    ask("test/method", {}, what);
    await host.idle();
    eq(host.take(), [{ jsonrpc: "2.0", id: what, ...answer }], what);
  }
});

// The answer's text is exactly that of the whole envelope written by JSON.stringify, whatever
// the result and the id: toJSON given the member's name, a result with no text left out.
test("an answer's text is the envelope's, byte for byte", () => {
  host.load(() => {});
  host.take();
  const results = [
    {}, null, undefined, "a \"quoted\" \u2028 text", 1.5, -0, 1e21, true, [1, "a", null], { a: { b: [] } },
    { toJSON: (key) => `asked for ${key}` }, () => 1, Symbol("s"), { nested: { toJSON: (key) => key } },
    Object.create(null),
  ];
  const ids = [7, "id \"q\"", 2.5, { odd: 1 }, [3]];
  for (const id of ids) {
    for (const result of results) {
      REQUESTS["test/value"] = () => result;
      host.message({ jsonrpc: "2.0", id, method: "test/value" });
      const expected = JSON.stringify({ jsonrpc: "2.0", id, result: result === undefined ? null : result });
      eq(host.takeTexts(), [expected], `${JSON.stringify(id)} / ${String(typeof result === "symbol" ? "symbol" : JSON.stringify(result))}`);
    }
  }
});

test("a synchronous handler is answered before message returns; params default to {}", () => {
  host.load(() => {});
  host.take();
  const seen = [];
  REQUESTS["test/echo"] = (params, id) => {
    seen.push([params, id]);
    return "now";
  };
  host.message({ jsonrpc: "2.0", id: 3, method: "test/echo" });
  host.message({ jsonrpc: "2.0", id: 4, method: "test/echo", params: null });
  eq(host.take().map((m) => m.result), ["now", "now"]);
  eq(seen, [[{}, 3], [{}, 4]]);
});

test("an out-of-memory error is never answered", async () => {
  host.load(() => {});
  host.take();
  const oom = new InternalError("out of memory");
  REQUESTS["test/sync"] = () => {
    throw oom;
  };
  let thrown;
  try {
    ask("test/sync", {});
  } catch (error) {
    thrown = error;
  }
  eq(thrown === oom, true, "it leaves message");
  REQUESTS["test/async"] = async () => {
    throw oom;
  };
  ask("test/async", {});
  await host.idle();
  eq(host.take(), [], "nothing is answered");
  eq(host.takeFailures().length, 1, "the rejection reaches the runtime");
});

test("agents/list is answered from the table with its defaults", () => {
  host.load(() => {});
  host.take();
  stateOf("agents").agents.set("a", { id: "a", icon: "", description: "" });
  stateOf("agents").agents.set("b", { id: "b", name: "Bee", icon: "bee", description: "buzz" });
  ask("agents/list");
  eq(host.take()[0].result, {
    agents: [{ id: "a", name: "a" }, { id: "b", name: "Bee", icon: "bee", description: "buzz" }],
  });
});

test("tools/list lists tools and subagent types with their defaults, in order", () => {
  host.load(() => {});
  host.take();
  stateOf("tools").tools.set("bare", { name: "bare", run() {} });
  stateOf("tools").tools.set("full", {
    name: "full",
    description: "d",
    inputSchema: { type: "object", properties: { a: {} } },
    outputSchema: { type: "string" },
    title: "",
    annotations: { readOnly: true },
    scope: "chat",
    run() {},
  });
  stateOf("subagents").types.set("s", { id: "s", run() {} });
  stateOf("subagents").types.set("t", { id: "t", title: 5, description: "x", inputSchema: {}, run() {} });
  ask("tools/list");
  const { result } = host.take()[0];
  eq(result.tools, [
    { name: "bare", description: "", inputSchema: { type: "object", properties: {} } },
    {
      name: "full",
      description: "d",
      inputSchema: { type: "object", properties: { a: {} } },
      outputSchema: { type: "string" },
      annotations: { readOnly: true },
      scope: "chat",
    },
  ]);
  eq(result.subagentTypes, [
    { id: "s", title: "s", description: "" },
    { id: "t", title: "5", description: "x", inputSchema: {} },
  ]);
});

// Votes of the approval hooks, and the answer they give.
const APPROVALS = [
  ["no hooks", [], { result: { decision: "ask" } }],
  [
    "allow, deny, allow",
    [{ decision: "allow" }, { decision: "deny", reason: "no" }, { decision: "allow" }],
    { result: { decision: "deny", reason: "no" } },
  ],
  [
    "ask, allow A, allow B",
    [{ decision: "ask" }, { decision: "allow", reason: "A" }, { decision: "allow", reason: "B" }],
    { result: { decision: "allow", reason: "A" } },
  ],
  [
    "two denials: the last wins, extra members kept",
    [{ decision: "deny", reason: "1" }, { decision: "deny", reason: "2", by: "me" }],
    { result: { decision: "deny", reason: "2", by: "me" } },
  ],
  [
    "a hook returning nothing",
    [{ decision: "allow" }, undefined],
    { error: { code: -32603, message: "invalid tool_approval answer" } },
  ],
  [
    "a null reason",
    [{ decision: "allow", reason: null }],
    { error: { code: -32603, message: "invalid tool_approval answer" } },
  ],
  [
    "an unknown decision",
    [{ decision: "maybe" }],
    { error: { code: -32603, message: "invalid tool_approval answer" } },
  ],
];

test("hook/tool_approval: a denial wins, the first approval wins over ask", async () => {
  host.load(() => {});
  host.take();
  for (const [what, answers, answer] of APPROVALS) {
    stateOf("hooks").tool_approval = answers.map((value) => async () => value);
    ask("hook/tool_approval", { tool: "x" }, what);
    await host.idle();
    eq(host.take(), [{ jsonrpc: "2.0", id: what, ...answer }], what);
  }
});

test("hook/tool_approval runs every hook in order, awaiting each, and stops at a failure", async () => {
  host.load(() => {});
  host.take();
  const ran = [];
  stateOf("hooks").tool_approval = [
    async (call) => (ran.push(["a", call.tool]), { decision: "deny" }),
    () => (ran.push(["b"]), { decision: "allow" }),
    () => {
      ran.push(["c"]);
      throw new Error("hook broke");
    },
    () => (ran.push(["d"]), { decision: "allow" }),
  ];
  ask("hook/tool_approval", { tool: "rm" });
  await host.idle();
  eq(ran, [["a", "rm"], ["b"], ["c"]]);
  eq(host.take()[0].error, { code: -32603, message: "hook broke" });
});
