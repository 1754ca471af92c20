// AbortController and AbortSignal.
import { eq, ok } from "./support/assert.js";

test("a signal has exactly its plain members and methods", () => {
  const signal = new AbortSignal();
  eq(Object.keys(signal), ["aborted", "reason", "onabort", "listeners"]);
  eq([signal.aborted, signal.reason, signal.onabort], [false, undefined, null]);
  for (const name of ["abort", "timeout", "any"]) eq(typeof AbortSignal[name], "undefined", name);
});

test("aborting twice calls the listeners once and keeps the first reason", () => {
  const controller = new AbortController();
  const calls = [];
  controller.signal.onabort = (event) => calls.push(["onabort", event.type, event.target === controller.signal]);
  controller.signal.addEventListener("abort", () => calls.push(["listener"]));
  controller.abort("first");
  controller.abort("second");
  eq(calls, [["onabort", "abort", true], ["listener"]]);
  eq(controller.signal.reason, "first");
});

test("the default reason is an AbortError", () => {
  const controller = new AbortController();
  controller.abort(null);
  const reason = controller.signal.reason;
  eq([reason.name, reason.message], ["AbortError", "the operation was aborted"]);
  ok(reason instanceof Error, "an Error");
});

test("listeners: added twice runs twice, removal removes every occurrence, other types ignored", () => {
  const signal = new AbortSignal();
  const calls = [];
  const a = () => calls.push("a");
  const b = () => calls.push("b");
  signal.addEventListener("abort", a);
  signal.addEventListener("abort", a);
  signal.addEventListener("abort", b);
  signal.addEventListener("other", b);
  signal.addEventListener("abort", "not a function");
  signal.removeEventListener("whatever", b);
  signal.addEventListener("abort", b, { once: true });
  signal.abort();
  eq(calls, ["a", "a", "b"]);
});

test("a listener added after the abort is never called; one added during it neither", () => {
  const signal = new AbortSignal();
  const calls = [];
  signal.addEventListener("abort", () => signal.addEventListener("abort", () => calls.push("late")));
  signal.abort();
  signal.addEventListener("abort", () => calls.push("after"));
  eq(calls, []);
});

test("a throwing listener is reported and the others still run", () => {
  const signal = new AbortSignal();
  const calls = [];
  signal.onabort = () => {
    throw new Error("onabort broke");
  };
  signal.addEventListener("abort", () => calls.push("second"));
  signal.abort();
  eq(calls, ["second"]);
  eq(host.take().map((m) => m.params.message.split("\n")[0]), [
    "an abort listener failed: Error: onabort broke",
  ]);
});

test("throwIfAborted throws the reason once aborted", () => {
  const controller = new AbortController();
  controller.signal.throwIfAborted();
  controller.abort(7);
  let thrown;
  try {
    controller.signal.throwIfAborted();
  } catch (error) {
    thrown = error;
  }
  eq(thrown, 7);
});
