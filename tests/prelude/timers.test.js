// Timers on the runtime's timers, queueMicrotask and performance.
import { eq, ok, throws } from "./support/assert.js";

test("delays are clamped: negative, NaN, missing and 0 arm the runtime timer with 0", () => {
  const cases = [[-5, 0], [NaN, 0], [undefined, 0], ["abc", 0], [0, 0], ["12", 12], [2.5, 2.5]];
  for (const [ms, armed] of cases) {
    const id = setTimeout(() => {}, ms);
    eq(host.timers.get(id), armed, String(ms));
  }
});

test("a timeout runs once with its extra arguments; ids are never reused", () => {
  const ran = [];
  const first = setTimeout((a, b) => ran.push([a, b]), 10, "x", 2);
  host.advance(9);
  eq(ran, []);
  host.advance(1);
  eq(ran, [["x", 2]]);
  host.glue.timer(first);
  eq(ran.length, 1, "firing a finished timer again does nothing");
  ok(setTimeout(() => {}) > first, "the next id is new");
});

test("an interval of 0 runs first after 0 ms and then every 1 ms", () => {
  let runs = 0;
  const id = setInterval(() => runs++, 0);
  eq(host.timers.get(id), 0);
  host.advance(0);
  eq(runs, 1);
  eq(host.timers.get(id), 1, "re-armed for 1 ms");
  for (let i = 0; i < 3; i++) host.advance(1);
  eq(runs, 4);
  clearTimeout(id);
  host.advance(10);
  eq(runs, 4, "clearTimeout stops an interval");
  clearInterval(id);
});

test("an interval is re-armed before its function runs, and keeps firing after a throw", () => {
  let runs = 0;
  const id = setInterval(() => {
    runs++;
    eq(host.timers.has(id), true, "armed while it runs");
    throw new Error("tick broke");
  }, 5);
  host.advance(5);
  host.advance(5);
  eq(runs, 2);
  eq(
    host.take().map((m) => m.params.message.split("\n")[0]),
    ["a timer failed: Error: tick broke", "a timer failed: Error: tick broke"],
  );
});

test("a timer cleared from inside another timer's function never runs", () => {
  const ran = [];
  let second;
  setTimeout(() => {
    ran.push("first");
    clearTimeout(second);
  }, 1);
  second = setTimeout(() => ran.push("second"), 1);
  host.advance(1);
  eq(ran, ["first"]);
  eq(host.timers.has(second), false);
});

test("a timer needs a function", () => {
  for (const fn of [undefined, "code()", 5, {}]) {
    throws(() => setTimeout(fn, 1), { name: "TypeError", message: "a timer needs a function" });
    throws(() => setInterval(fn, 1), { name: "TypeError", message: "a timer needs a function" });
  }
  eq(host.timers.size, 0);
});

test("a timer's rejected promise is not watched by the prelude", async () => {
  setTimeout(async () => {
    throw new Error("nobody watches");
  }, 0);
  host.advance(0);
  await host.idle();
  eq(host.take(), []);
  eq(host.takeFailures().length, 1, "the runtime sees an unhandled rejection");
});

test("queueMicrotask runs after the current job and reports failures", async () => {
  const ran = [];
  queueMicrotask(() => ran.push("micro"));
  queueMicrotask(() => {
    throw new Error("micro broke");
  });
  queueMicrotask(async () => {
    throw new Error("micro rejected");
  });
  ran.push("sync");
  await host.idle();
  eq(ran, ["sync", "micro"]);
  eq(host.take().map((m) => m.params.message.split("\n")[0]), [
    "a microtask failed: Error: micro broke",
    "a microtask failed: Error: micro rejected",
  ]);
});

test("performance has now and timeOrigin only", () => {
  eq(Object.keys(performance), ["now", "timeOrigin"]);
  host.clock = 100;
  eq(performance.now(), 100.25);
  ok(Math.abs(performance.timeOrigin - Date.now()) < 60000, "timeOrigin is a wall-clock time");
});
