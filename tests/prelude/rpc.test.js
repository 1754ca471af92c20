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
