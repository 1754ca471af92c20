// console, describe and report: one "host/log" per line, and failures of plugin callbacks
// logged with their subject while the plugin runs on.
import { eq, ok } from "./support/assert.js";

function logs() {
  return host.take().map((m) => {
    eq(m.method, "host/log");
    return [m.params.level, m.params.message];
  });
}

test("console has exactly five functions and their levels", () => {
  eq(Object.keys(console), ["log", "info", "warn", "error", "debug"]);
  console.log("l");
  console.info("i");
  console.warn("w");
  console.error("e");
  console.debug("d");
  eq(logs(), [["info", "l"], ["info", "i"], ["warn", "w"], ["error", "e"], ["debug", "d"]]);
});

test("values are described and joined with single spaces", () => {
  const cyclic = { name: "loop" };
  cyclic.self = cyclic;
  const noStack = new TypeError("plain");
  noStack.stack = "";
  const cases = [
    [["text", { a: [1, 2] }, 3.5], "text {\"a\":[1,2]} 3.5"],
    [[cyclic], "[object Object]"],
    [[undefined, null, true], "undefined null true"],
    [[10n], "10"],
    [[Symbol("s")], "Symbol(s)"],
    [[noStack], "TypeError: plain"],
    [[Object.create(null)], "{}"],
    [[], ""],
  ];
  for (const [values, expected] of cases) {
    console.log(...values);
    eq(logs(), [["info", expected]], expected);
  }
});

test("an error with a stack is its name, message, a line feed and the stack", () => {
  const error = new RangeError("too far");
  console.error(error);
  const [[level, message]] = logs();
  eq(level, "error");
  eq(message, `RangeError: too far\n${error.stack}`);
  ok(error.stack.length > 0, "the engine gave a stack");
});

test("a throwing listener is reported with its subject and the plugin keeps running", async () => {
  const heard = [];
  host.load((api) => {
    api.on("*", () => {
      throw new Error("listener broke");
    });
    api.on("chat", async () => {
      throw "rejected text";
    });
    api.on("chat", (event) => heard.push(event.n));
  });
  host.take();
  host.message({ jsonrpc: "2.0", method: "host/event", params: { event: "chat", n: 1 } });
  await host.idle();
  eq(heard, [1]);
  eq(logs().map(([level, message]) => [level, message.split("\n")[0]]), [
    ["error", "a listener failed: Error: listener broke"],
    ["error", "a listener failed: rejected text"],
  ]);
});

test("an out-of-memory error thrown by a listener leaves the glue", () => {
  const oom = new InternalError("out of memory");
  host.load((api) => {
    api.on("chat", () => {
      throw oom;
    });
  });
  host.take();
  let thrown;
  try {
    host.message({ jsonrpc: "2.0", method: "host/event", params: { event: "chat" } });
  } catch (error) {
    thrown = error;
  }
  ok(thrown === oom, "the error reaches the runtime");
  eq(logs(), [], "nothing is logged");
});

test("an observing hook with no hooks registered does nothing", () => {
  host.load(() => {});
  host.take();
  eq(host.message({ jsonrpc: "2.0", method: "hook/after_turn", params: {} }), 0);
  eq(host.take(), []);
});
