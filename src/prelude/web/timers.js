// Timers on the runtime's timers: the runtime arms one timer per id and calls the glue's
// `timer` when it fires.
import { timerSet, timerClear } from "../natives.js";
import { callReporting, guarded } from "../log.js";

export const timers = new Map();
let nextTimer = 1;

function delayOf(ms) {
  const delay = Number(ms);
  return delay > 0 ? delay : 0; // NaN, 0 and negative delays all count as 0
}

function setTimer(fn, ms, args, repeat) {
  if (typeof fn !== "function") throw new TypeError("a timer needs a function");
  const id = nextTimer++;
  const delay = delayOf(ms);
  // An interval of 0 would never let the plugin's messages in.
  timers.set(id, { fn, args, every: repeat ? (delay < 1 ? 1 : delay) : null });
  timerSet(id, delay);
  return id;
}

export function setTimeout(fn, ms, ...args) {
  return setTimer(fn, ms, args, false);
}

export function setInterval(fn, ms, ...args) {
  return setTimer(fn, ms, args, true);
}

export function clearTimer(id) {
  if (timers.delete(id)) timerClear(id);
}

// The glue's `timer`: fires the timer of that id, if it is still set.
export function fireTimer(id) {
  const entry = timers.get(id);
  if (entry === undefined) return;
  if (entry.every === null) timers.delete(id);
  else timerSet(id, entry.every);
  callReporting("a timer", entry.fn, entry.args);
}

// Disarms every timer; the unload takes them all down.
export function clearAllTimers() {
  for (const id of timers.keys()) timerClear(id);
  timers.clear();
}

export function queueMicrotask(fn) {
  Promise.resolve().then(() => guarded("a microtask", fn, []));
}
