// Unload handlers: the plugin's own cleanup, run last registered first when it unloads.
import { life } from "./state.js";
import { guarded, report } from "./log.js";

export function onUnload(fn) {
  if (typeof fn !== "function") throw new TypeError("onUnload takes a function");
  const entry = { fn };
  life.disposers.push(entry);
  return () => {
    const at = life.disposers.indexOf(entry);
    if (at !== -1) life.disposers.splice(at, 1);
  };
}

// Runs one handler with the unload's argument; it is not awaited.
export function dispose(entry, info) {
  guarded("an unload handler", entry.fn, [info]);
}

// `activate` may return a disposer, or a promise of one. A disposer that arrives after the
// plugin was unloaded (an async `activate` that resolved late) runs at once.
export function adoptDisposer(result) {
  const unloadsAtActivate = life.unloads;
  const adopt = (value) => {
    if (typeof value !== "function") return;
    if (life.unloads === unloadsAtActivate) onUnload(value);
    else dispose({ fn: value }, life.lastUnload);
  };
  if (result !== null && typeof result === "object" && typeof result.then === "function") {
    Promise.resolve(result).then(adopt, (error) => report("activate", error));
  } else {
    adopt(result);
  }
}
