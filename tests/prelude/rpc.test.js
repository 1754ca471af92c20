// The JSON-RPC client: requests, answers, cancellation and host errors.
import { eq, ok, rejects } from "./support/assert.js";

function activated(config) {
  let api;
  host.load((given) => {
    api = given;
  }, config);
  host.take(); // the event subscription
  return api;
}

test("requests count ids from 1 and send members in order", async () => {
  const api = activated();
  api.host.call("host/a.b", { x: 1 });
  api.host.call("host/c.d");
  eq(host.takeTexts(), [
    '{"jsonrpc":"2.0","id":2,"method":"host/a.b","params":{"x":1}}',
    '{"jsonrpc":"2.0","id":3,"method":"host/c.d","params":{}}',
  ]);
});

test("an answer resolves its call, without result as null", async () => {
  const api = activated();
  const first = api.host.call("host/x");
  const second = api.host.call("host/y");
  host.message({ jsonrpc: "2.0", id: 3 });
  host.message({ jsonrpc: "2.0", id: 2, result: { ok: true } });
  eq(await first, { ok: true });
  eq(await second, null);
  ok(!host.glue.settled(), "the event subscription is still out");
  host.message({ jsonrpc: "2.0", id: 1, result: {} });
  ok(host.glue.settled(), "nothing is out after every answer");
});

test("a request whose signal is already aborted sends nothing and uses no id", async () => {
  const api = activated();
  const controller = new AbortController();
  const reason = new Error("stop");
  controller.abort(reason);
  const call = api.host.call("host/x", {}, { signal: controller.signal });
  eq(host.takeTexts(), []);
  ok((await rejects(call, {})) === reason, "rejects with the signal's reason");
  api.host.call("host/y");
  eq(host.take()[0].id, 2, "the next request takes the next id");
});

test("aborting a request still out cancels it, and a late stream is closed once", async () => {
  const api = activated();
  const controller = new AbortController();
  const call = api.host.call("host/open", {}, { signal: controller.signal });
  host.take();
  controller.abort("changed my mind");
  eq(host.take(), [{ jsonrpc: "2.0", method: "host/cancel", params: { id: 2 } }]);
  eq(await rejects(call, {}), "changed my mind");
  ok(host.glue.settled() === false, "the subscription is still out");
  host.message({ jsonrpc: "2.0", id: 2, result: { stream: "s1" } });
  host.message({ jsonrpc: "2.0", id: 2, result: { stream: "s1" } });
  eq(host.take(), [{ jsonrpc: "2.0", method: "host/stream.close", params: { stream: "s1" } }]);
});

test("a cancelled call answered without a stream is dropped silently", async () => {
  const api = activated();
  const controller = new AbortController();
  const call = api.host.call("host/x", {}, { signal: controller.signal });
  host.take();
  controller.abort();
  await rejects(call, { name: "AbortError", message: "the operation was aborted" });
  host.take();
  host.message({ jsonrpc: "2.0", id: 2, result: { stream: 7 } });
  host.message({ jsonrpc: "2.0", id: 77, result: {} });
  eq(host.take(), []);
});

test("an answer after the signal's request settled removes the abort listener", async () => {
  const api = activated();
  const controller = new AbortController();
  const call = api.host.call("host/x", {}, { signal: controller.signal });
  host.take();
  host.message({ jsonrpc: "2.0", id: 2, result: 5 });
  eq(await call, 5);
  eq(controller.signal.listeners.length, 0, "listeners left on the signal");
  controller.abort();
  eq(host.take(), [], "aborting later cancels nothing");
});

// Error answers become errors the plugin can read.
const ERROR_CASES = [
  {
    what: "no data",
    error: { code: -32601, message: "demo does not answer x" },
    expect: { name: "Error", message: "demo does not answer x", code: -32601 },
  },
  {
    what: "a permission refusal",
    error: {
      code: -32001,
      message: "refused",
      data: { code: "PermissionNotGranted", message: "no grant", permission: "fs.read", scope: "/x" },
    },
    expect: { name: "PermissionNotGranted", message: "no grant", permission: "fs.read", scope: "/x", code: -32001 },
  },
  {
    what: "a review",
    error: { code: 5, message: "m", data: { code: "NeedsReview", message: "later", extra: 1 } },
    expect: { name: "NeedsReview", message: "later", extra: undefined, code: 5 },
  },
  {
    what: "another code in the data",
    error: { code: -1, message: "m", data: { code: "Odd", message: "odd" } },
    expect: { name: "Error", message: "odd", code: -1 },
  },
  {
    what: "a tagged failure without a message",
    error: { code: -32010, message: "outer", data: { _tag: "NotFound", path: "/a", code: "x" } },
    expect: { name: "NotFound", tag: "NotFound", message: "outer", path: "/a", code: -32010 },
  },
  {
    what: "a tagged failure with a message",
    error: { code: "text", message: "outer", data: { _tag: 3, message: "inner" } },
    expect: { name: "3", tag: "3", message: "inner", code: undefined },
  },
];

test("error answers reject with the error their data describes", async () => {
  const api = activated();
  for (const { what, error, expect } of ERROR_CASES) {
    const call = api.host.call("host/x");
    const [{ id }] = host.take();
    host.message({ jsonrpc: "2.0", id, error });
    const failure = await rejects(call, expect, what);
    ok(failure instanceof Error, `${what}: an Error`);
  }
});

test("params that cannot be written as JSON reject the call and leave nothing out", async () => {
  const api = activated();
  host.message({ jsonrpc: "2.0", id: 1, result: {} });
  const cyclic = {};
  cyclic.self = cyclic;
  await rejects(api.host.call("host/x", { n: 1n }), { name: "TypeError" });
  await rejects(api.host.call("host/x", cyclic), { name: "TypeError" });
  eq(host.takeTexts(), []);
  ok(host.glue.settled(), "no call is out");
});
