// The host's pushes of what every plugin registered (slash commands, tool renderers, mentions).
// A push replaces its mirror whole; one whose list is absent empties it. A push of the wrong
// shape throws to the runtime, which logs it, and the last good push stays.
import { mirrors } from "./state.js";

function isEntry(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// Replaces mirrors[name] with the pushed list, each entry made by `keep` (the entry itself
// when omitted).
export function replaceMirror(name, pushed, what, keep) {
  if (pushed === undefined || pushed === null) {
    mirrors[name] = [];
    return;
  }
  if (!Array.isArray(pushed) || !pushed.every(isEntry)) {
    throw new TypeError(`the pushed ${what} are not a list of objects`);
  }
  mirrors[name] = keep === undefined ? pushed : pushed.map(keep);
}
