// The glue: the eleven functions the runtime calls, each in a turn of its own. The runtime
// takes the object off the global object, so plugin code cannot reach it.
import { parse, stringify, hasOwn, changed } from "./natives.js";
import { self, registry, life } from "./state.js";
import { report } from "./log.js";
import { request, settleAnswer } from "./rpc.js";
import { answerRequest } from "./requests.js";
import { notificationHandler, PLAIN_MESSAGE } from "./notifications.js";
import { adoptDisposer, dispose } from "./disposers.js";
import { makeApi } from "./api.js";
import { setAppState } from "./app_state.js";
import { append, sortList } from "./own_collections.js";
import { fireTimer, clearAllTimers } from "./web/timers.js";
import {
  findView,
  markAllViews,
  markHeldToolViews,
  markViewsWhere,
  renderView,
  registerSettingsView,
} from "./views/registration.js";
import { listOf, unloadFeatures } from "./features/runtime.js";
import KINDS from "./registry_kinds.json";

function isObject(value) {
  return value !== null && typeof value === "object";
}

// A JSON text that must hold an object: anything else is the host's fault and throws to the
// runtime, which logs it.
function parseObject(text, what) {
  const value = parse(text);
  if (!isObject(value) || Array.isArray(value)) throw new TypeError(`${what} is not a JSON object`);
  return value;
}

function configure(json) {
  const config = parseObject(json, "the configuration");
  self.plugin = config.plugin;
  self.id = config.id;
  self.grants = Array.isArray(config.grants) ? config.grants : [];
  self.permissions = new Set(self.grants.map((grant) => String(grant).split(":")[0]));
  self.dataDir = typeof config.dataDir === "string" ? config.dataDir : null;
  self.commands = Array.isArray(config.commands) ? new Set(config.commands) : null;
  self.settings = isObject(config.settings) && !Array.isArray(config.settings) ? config.settings : {};
}

function settingsView(namespace) {
  const render =
    typeof namespace.render === "function"
      ? namespace.render
      : typeof namespace.default === "function"
        ? namespace.default
        : null;
  if (render === null) throw new Error("a settings view exports render(ctx)");
  // Drawn with the api of the latest activation, whichever that is when it renders.
  registerSettingsView((context) => render(context, life.api));
}

function activate(namespace) {
  const entry = namespace.activate;
  if (typeof entry !== "function") throw new Error(`plugin ${self.plugin} has no activate export`);
  life.api = makeApi();
  if (!life.subscribed) {
    life.subscribed = true;
    // Subscribed before the plugin's own calls, so that no event that follows them is missed.
    request("host/events.subscribe", {}).then(undefined, (error) =>
      report("subscribing to host events", error),
    );
  }
  adoptDisposer(entry(life.api));
}

function unload(reloading) {
  const info = { reloading: Boolean(reloading) };
  const handlers = life.disposers;
  life.disposers = [];
  life.unloads += 1;
  life.lastUnload = info;
  for (let i = handlers.length - 1; i >= 0; i--) dispose(handlers[i], info);

  if (info.reloading) {
    // The old code's handlers go with it; the tree the kernel holds stays, for the new code's
    // first render to diff against.
    const views = registry.views.values();
    for (let i = 0; i < views.length; i++) {
      const view = views[i];
      if (isObject(view.retained)) view.retained.handlers = new Map();
      append(registry.reserved, {
        id: view.id,
        slot: view.slot,
        key: view.key,
        state: view.state,
        retained: view.retained,
      });
    }
  } else {
    registry.reserved = [];
  }

  registry.views.clear();
  registry.toolViews.clear();
  registry.listeners = [];
  registry.appListeners.clear();
  unloadFeatures(info);
  clearAllTimers();
  life.subscribed = false;
}

// The kinds a reload's end announces afresh; the agents are the host's to ask for again.
const RELEASED_KINDS = KINDS.filter((entry) => entry.released).map((entry) => entry.kind);

function release() {
  registry.reserved = [];
  for (let i = 0; i < RELEASED_KINDS.length; i++) changed(RELEASED_KINDS[i]);
  markAllViews();
  markHeldToolViews();
}

function message(json) {
  const msg = parseObject(json, "a message");
  if (!hasOwn(msg, "method")) {
    settleAnswer(msg);
    return PLAIN_MESSAGE;
  }
  if (hasOwn(msg, "id") && msg.id !== undefined && msg.id !== null) {
    answerRequest(msg);
    return PLAIN_MESSAGE;
  }
  const handler = typeof msg.method === "string" ? notificationHandler(msg.method) : undefined;
  if (handler === undefined) return PLAIN_MESSAGE;
  const params = hasOwn(msg, "params") && msg.params != null ? msg.params : {};
  const result = handler(params);
  return result === undefined ? PLAIN_MESSAGE : result;
}

function appState(json) {
  setAppState(json);
  markViewsWhere((on) => on.length === 0 || on.includes("app_state") || on.includes("*"));
}

function render(id, commit) {
  const view = findView(id);
  if (view === undefined) return undefined;
  return renderView(view, commit);
}

function absent(value) {
  return value === undefined || value === null;
}

function nullable(value) {
  return absent(value) ? null : value;
}

function viewsList() {
  const views = sortList(registry.views.values(), (a, b) => a.order - b.order || a.id - b.id);
  const list = [];
  for (let i = 0; i < views.length; i++) {
    const view = views[i];
    append(list, {
      id: view.id,
      slot: view.slot,
      on: view.on,
      order: view.order,
      title: nullable(view.title),
      flyout: nullable(view.flyout),
    });
  }
  return list;
}

function list(kind) {
  if (kind === "views") return stringify(viewsList());
  const listed = typeof kind === "string" ? listOf(kind) : undefined;
  return listed === undefined ? "[]" : stringify(listed);
}

function timer(id) {
  fireTimer(id);
}

function settled() {
  return registry.pendingHost.size === 0;
}

export const glue = {
  configure,
  settingsView,
  activate,
  unload,
  release,
  message,
  appState,
  render,
  list,
  timer,
  settled,
};
