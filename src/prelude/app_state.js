// The application state the kernel shares with every plugin. The prelude keeps its last JSON
// text; every reader gets a fresh parse, so no caller can change the copy.
import { parse, stringify, hasOwn } from "./natives.js";
import { life, registry } from "./state.js";
import { guarded } from "./log.js";
import { notify } from "./rpc.js";

const keysOf = Object.keys;

export function appState() {
  return parse(life.appStateJson);
}

// Stores a new state text and tells the app listeners; an unchanged text changes nothing.
export function setAppState(json) {
  if (json === life.appStateJson) return;
  parse(json); // a text that is not JSON throws here, before it replaces the stored state
  life.appStateJson = json;
  const listeners = [...registry.appListeners];
  for (let i = 0; i < listeners.length; i++) {
    guarded("an app state listener", listeners[i], [parse(json)]);
  }
}

function isPlainObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// Applies a patch to the local copy, for the four keys the prelude knows.
export function applyAppPatch(patch) {
  const current = appState();
  const state = isPlainObject(current) ? current : {};
  const keys = keysOf(patch);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const value = patch[key];
    if (key === "workspaceId" || key === "chatId") {
      if (typeof value === "string") state[key] = value;
      else delete state[key];
    } else if (key === "route") {
      state.route = typeof value === "string" ? value : "chat";
    } else if (key === "shared" && value !== null && typeof value === "object") {
      const old = hasOwn(state, "shared") && isPlainObject(state.shared) ? state.shared : {};
      state.shared = { ...old, ...value };
    }
  }
  setAppState(stringify(state));
}

export function updateApp(patch) {
  applyAppPatch(patch);
  notify("ui/app_update", { __proto__: null, patch });
}
