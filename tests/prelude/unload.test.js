// Unload handlers, the disposer activate returns, and what an unload takes down.
import { eq, throws } from "./support/assert.js";

test("handlers run last registered first, with the unload's argument", () => {
  const ran = [];
  host.load((api) => {
    api.onUnload((info) => ran.push(["a", info.reloading]));
    const remove = api.onUnload(() => ran.push(["removed"]));
    api.onUnload((info) => ran.push(["b", info.reloading]));
    remove();
    return (info) => ran.push(["disposer", info.reloading]);
  });
  host.glue.unload(true);
  eq(ran, [["disposer", true], ["b", true], ["a", true]]);
  host.glue.unload(false);
  eq(ran.length, 3, "handlers run once");
});

test("one function registered twice runs twice, each removable on its own", () => {
  let count = 0;
  const fn = () => count++;
  host.load((api) => {
    const first = api.onUnload(fn);
    api.onUnload(fn);
    api.onUnload(fn);
    first();
    first();
  });
  host.glue.unload(false);
  eq(count, 2);
});

test("onUnload takes only functions", () => {
  host.load((api) => {
    for (const value of [undefined, null, 1, "fn", {}]) {
      throws(() => api.onUnload(value), { name: "TypeError", message: "onUnload takes a function" });
    }
  });
});

test("a failing handler is reported and the others still run", async () => {
  const ran = [];
  host.load((api) => {
    api.onUnload(() => ran.push("first"));
    api.onUnload(() => Promise.reject(new Error("late")));
    api.onUnload(() => {
      throw new TypeError("early");
    });
  });
  host.take();
  host.glue.unload(false);
  await host.idle();
  eq(ran, ["first"]);
  eq(
    host.take().map((m) => m.params.message.split("\n")[0]),
    ["an unload handler failed: TypeError: early", "an unload handler failed: Error: late"],
  );
});

test("an async activate's disposer that arrives after unload runs at once", async () => {
  const ran = [];
  let finish;
  host.load(() => new Promise((resolve) => (finish = resolve)));
  host.glue.unload(true);
  finish((info) => ran.push(info.reloading));
  await host.idle();
  eq(ran, [true]);
  host.glue.unload(false);
  eq(ran, [true], "it is not registered as well");
});

test("an async activate's disposer before unload is registered", async () => {
  const ran = [];
  host.load(async () => (info) => ran.push(info.reloading));
  await host.idle();
  eq(ran, []);
  host.glue.unload(false);
  eq(ran, [false]);
});

test("a rejected activate is reported, a non-function disposer ignored", async () => {
  host.load(async () => {
    throw new Error("no luck");
  });
  host.glue.unload(true);
  host.glue.activate({ activate: () => 42 });
  host.take();
  await host.idle();
  host.glue.unload(false);
  eq(
    host.take().map((m) => m.params.message.split("\n")[0]),
    ["activate failed: Error: no luck"],
  );
});

test("unload disarms every timer and forgets the listeners", async () => {
  const heard = [];
  host.load((api) => {
    setTimeout(() => heard.push("timeout"), 5);
    setInterval(() => heard.push("interval"), 5);
    api.on("*", (event) => heard.push(event.event));
    api.app.onChange(() => heard.push("app"));
  });
  host.glue.unload(false);
  eq([...host.timers.keys()], [], "armed runtime timers");
  host.advance(100);
  host.message({ jsonrpc: "2.0", method: "host/event", params: { event: "chat" } });
  host.glue.appState('{"route":"x"}');
  eq(heard, []);
});

test("unload keeps pending calls: a late answer still settles the old code's promise", async () => {
  let call;
  host.load((api) => {
    call = api.host.call("host/slow");
  });
  host.glue.unload(false);
  host.message({ jsonrpc: "2.0", id: 2, result: "late" });
  eq(await call, "late");
});
