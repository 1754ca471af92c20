// The glue the runtime calls: configure, activate, unload, release, message, list, timer and
// settled, seen from the runtime's side.
import { eq, ok, throws } from "./support/assert.js";

const ANSWER = (id, result = {}) => ({ jsonrpc: "2.0", id, result });

test("evaluation takes the natives and leaves only the glue", () => {
  const natives = [
    "__send", "__mark_dirty", "__changed", "__timer_set", "__timer_clear", "__now",
    "__utf8_encode", "__utf8_decode", "__b64_encode", "__b64_decode", "__random_bytes", "__feature",
    "__view_tree", "__view_diff", "__view_elements",
  ];
  for (const name of natives) eq(name in globalThis, false, `${name} on the global object`);
  eq(Object.keys(host.glue), [
    "configure", "settingsView", "activate", "unload", "release", "message", "appState",
    "render", "list", "timer", "settled",
  ]);
});

test("activate subscribes to host events before the plugin's own calls", () => {
  host.load((api) => {
    api.host.call("host/first");
  });
  eq(host.take().map((m) => [m.id, m.method]), [
    [1, "host/events.subscribe"],
    [2, "host/first"],
  ]);
});

test("a reload subscribes again; a second activate without unload does not", () => {
  host.load(() => {});
  host.glue.activate({ activate() {} });
  eq(host.take().length, 1, "requests after two activations");
  host.glue.unload(true);
  host.glue.activate({ activate() {} });
  eq(host.take().map((m) => m.method), ["host/events.subscribe"]);
});

test("a failed subscription is reported and the plugin runs on", async () => {
  host.load(() => {});
  host.take();
  host.message({ jsonrpc: "2.0", id: 1, error: { code: -32000, message: "no events here" } });
  await host.idle();
  const [log] = host.take();
  eq([log.method, log.params.level], ["host/log", "error"]);
  eq(log.params.message.split("\n")[0], "subscribing to host events failed: Error: no events here");
});

test("activate refuses a namespace without an activate function", () => {
  host.glue.configure('{"plugin":"demo","id":"x"}');
  throws(() => host.glue.activate({ activate: 3 }), {
    message: "plugin demo has no activate export",
  });
  eq(host.take(), [], "nothing is sent");
});

test("an exception thrown by activate reaches the runtime", () => {
  host.glue.configure('{"plugin":"demo"}');
  throws(
    () =>
      host.glue.activate({
        activate() {
          throw new RangeError("bad start");
        },
      }),
    { name: "RangeError", message: "bad start" },
  );
});

test("the api carries the configured identity", () => {
  let api;
  host.load((given) => (api = given), { plugin: "notes", id: "org.notes" });
  eq([api.plugin, api.id], ["notes", "org.notes"]);
});

test("configure and message refuse texts that are not JSON objects", () => {
  throws(() => host.glue.configure("{"), { name: "SyntaxError" });
  throws(() => host.glue.message("not json"), { name: "SyntaxError" });
  throws(() => host.glue.message("[1,2]"), { name: "TypeError" });
  throws(() => host.glue.message("null"), { name: "TypeError" });
  eq(host.take(), []);
});

test("message results: 0 for answers, requests and notifications, 1 for agent events", () => {
  host.load(() => {});
  host.take();
  const cases = [
    [ANSWER(99), 0],
    [{ jsonrpc: "2.0", id: 5, method: "initialize", params: {} }, 0],
    [{ jsonrpc: "2.0", method: "no/such/notification" }, 0],
    [{ jsonrpc: "2.0", method: "host/event", params: { event: "agent" } }, 1],
    [{ jsonrpc: "2.0", method: "host/event", params: { event: "chat" } }, 0],
    // A null id makes a notification of it: nothing is answered.
    [{ jsonrpc: "2.0", id: null, method: "host/event", params: { event: "agent" } }, 1],
    [{ jsonrpc: "2.0", id: null, method: "initialize" }, 0],
  ];
  for (const [message, expected] of cases) eq(host.message(message), expected, message.method);
  eq(host.take(), [{ jsonrpc: "2.0", id: 5, result: {} }]);
});

test("list answers [] for kinds without registrations and unknown kinds", () => {
  host.load(() => {});
  for (const kind of ["views", "commands", "slash", "tool_renderers", "mentions", "palette",
    "tools", "agents", "view", ""]) {
    eq(host.glue.list(kind), "[]", kind);
  }
});

test("render of an id that is neither a view nor a tool view is undefined", () => {
  host.load(() => {});
  eq(host.glue.render(7, true), undefined);
  eq(host.glue.render(7, false), undefined);
});

test("release announces seven kinds, agents not among them", () => {
  host.load(() => {});
  host.glue.unload(true);
  host.glue.release();
  eq(host.changed, ["views", "commands", "slash", "tool_renderers", "tools", "mentions", "palette"]);
});

test("settled is true only while no request to the host is out", () => {
  host.load(() => {});
  ok(!host.glue.settled(), "the subscription is out");
  host.message(ANSWER(1));
  ok(host.glue.settled(), "answered");
});

test("a settings view without a render or default function is refused", () => {
  host.load(() => {});
  for (const namespace of [{}, { render: 1 }, { default: "x" }]) {
    throws(() => host.glue.settingsView(namespace), {
      message: "a settings view exports render(ctx)",
    });
  }
});

test("host messages of the wrong shape throw or are ignored, and corrupt nothing", async () => {
  let api;
  const heard = [];
  host.load((given) => {
    api = given;
    api.on("*", (event) => heard.push(event.event ?? typeof event));
  });
  const call = api.host.call("host/x");
  host.take();
  const odd = [
    '{"jsonrpc":"2.0","method":"host/event","params":5}',
    '{"jsonrpc":"2.0","method":"host/event","params":null}',
    '{"jsonrpc":"2.0","method":7,"params":{}}',
    '{"jsonrpc":"2.0","method":"ui/resync","params":{"view":"x"}}',
    '{"jsonrpc":"2.0","method":"ui/mention_registry","params":{"mentions":[1,null]}}',
    '{"jsonrpc":"2.0","method":"ui/slash_registry","params":{"commands":"x"}}',
    '{"jsonrpc":"2.0","id":[],"result":{}}',
    '{"jsonrpc":"2.0","id":{"a":1},"method":"initialize"}',
    '{"jsonrpc":"2.0","id":3,"method":{"x":1}}',
    '{"jsonrpc":"2.0","id":1,"error":"just text"}',
    "[]",
    "42",
    '"text"',
    "{",
  ];
  for (const text of odd) {
    try {
      host.glue.message(text);
    } catch (error) {
      eq(error instanceof Error, true, text);
    }
  }
  eq(host.take().map((m) => [m.id, m.result ?? m.error]), [
    [{ a: 1 }, {}],
    [3, { code: -32601, message: "demo does not answer [object Object]" }],
  ]);
  eq(heard, ["number", "object"]);
  host.message({ jsonrpc: "2.0", id: 2, result: "fine" });
  eq(await call, "fine");
  ok(host.glue.settled(), "the subscription's odd error answer settled it");
});
