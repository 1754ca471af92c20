// The per-plugin state of the prelude. One plugin lives in one context, so nothing here is
// shared with another plugin.

// What the host said about this plugin; `configure` sets it.
export const self = {
  plugin: "",
  id: "",
  grants: [],
  permissions: new Set(),
  dataDir: null,
  commands: null,
  settings: {},
};

import { OwnMap } from "./own_collections.js";

// The core's registrations (views, listeners), and the bookkeeping of calls that are out. What
// the plugin registers through a feature of the api (tools, commands, services ...) is that
// feature's own state (features/).
export const registry = {
  // View records, kept where plugin code cannot reach them (their ids are the runtime's to
  // hand out: `newViewId`).
  views: new OwnMap(),
  toolViews: new OwnMap(),
  appListeners: new Set(),
  listeners: [],
  pendingHost: new Map(),
  cancelled: new Set(),
  reserved: [],
  nextRpc: 1,
};

// What other plugins registered, as the host last pushed it; null until the first push.
export const mirrors = { slash: null, toolRenderers: null, mentions: null };

// The prelude's own variables across loads.
export const life = {
  appStateJson: "{}",
  api: null,
  subscribed: false,
  disposers: [],
  unloads: 0,
  lastUnload: { reloading: false },
};

// What the configuration said when each api object was made: its data folder is that
// activation's, even when a member is built later.
export const activations = new WeakMap();
