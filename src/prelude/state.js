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

export function freshHooks() {
  return { before_prompt: [], after_turn: [], tool_call: [], tool_approval: [] };
}

// Everything the plugin registered, and the bookkeeping of calls that are out.
export const registry = {
  views: new Map(),
  toolViews: new Map(),
  appListeners: new Set(),
  listeners: [],
  commands: new Map(),
  slash: new Map(),
  toolRenderers: [],
  tools: new Map(),
  hooks: freshHooks(),
  agents: new Map(),
  subagentTypes: new Map(),
  mentions: [],
  palette: new Map(),
  pendingHost: new Map(),
  cancelled: new Set(),
  reserved: [],
  services: { provided: new Map(), clients: new Map(), calls: new Map() },
  nextView: 1,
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

// Read streams by id (filled by the stream machinery); a cancelled call's late stream is
// closed from here.
export const streams = new Map();

// Registrations the unload clears that belong to the broker APIs.
export const watchers = new Map();
export const settingsListeners = new Set();
