// The api object handed to a plugin's `activate`: its identity, the host's calls by namespace,
// the application state, notices, focus and host events.
import { self, registry, activations } from "./state.js";
import { notify, request } from "./rpc.js";
import { appState, updateApp } from "./app_state.js";
import { onUnload } from "./disposers.js";
import { setTimeout } from "./web/timers.js";
import { ui } from "./views/ui.js";
import { slot } from "./views/registration.js";
import { API_MEMBERS } from "./features/table.js";
import { isFeatureMember, defineFeatureMember } from "./features/runtime.js";

// The host's areas and their calls; a member's wire name is its name in snake case.
export const HOST_NAMESPACES = {
  workspaces: ["list", "add", "remove", "setColor"],
  chats: [
    "list",
    "create",
    "transcript",
    "send",
    "cancel",
    "cancelTask",
    "respondQuestion",
    "update",
    "delete",
    "setOption",
    "options",
    "commands",
    "skills",
    "checkpoints",
    "restoreCheckpoint",
    "import",
    "loadHistory",
    "compact",
    "fork",
    "editMessage",
    "checkpointCoverage",
    "turnChanges",
  ],
  inputs: ["list", "enqueue", "update", "dispatch", "policy"],
  agents: ["list", "all", "setEnabled", "authenticate", "logout", "options", "update", "refreshUsage"],
  fs: ["read", "write", "search"],
  git: ["status", "diff", "run", "watch"],
  tools: ["list", "call"],
  storage: ["get", "set"],
  settings: ["get", "update"],
  updates: ["status", "check", "applyPlugins", "installApp"],
  plugins: ["list", "requestEnable", "setEnabled", "revoke", "reload"],
  security: ["pending"],
};

export function snakeCase(name) {
  return name.replace(/[A-Z]/g, (letter) => "_" + letter.toLowerCase());
}

export function hostNamespace(group, methods) {
  const namespace = {};
  for (let i = 0; i < methods.length; i++) {
    const method = `host/${group}.${snakeCase(methods[i])}`;
    namespace[methods[i]] = (params) => request(method, params);
  }
  return namespace;
}

function makeHost() {
  const host = {};
  for (const group of Object.keys(HOST_NAMESPACES)) {
    host[group] = hostNamespace(group, HOST_NAMESPACES[group]);
  }
  host.call = (method, params, options) => request(method, params, options);
  host.ui = {
    notify: (message, level) => request("host/ui.notify", { message, level }),
    context: () => request("host/ui.context", {}),
  };
  host.kernel = (method, params, options) => request(`kernel/${method}`, params, options);
  return host;
}

function makeApp() {
  return {
    get state() {
      return appState();
    },
    onChange(fn) {
      registry.appListeners.add(fn);
      return () => {
        registry.appListeners.delete(fn);
      };
    },
    update(patch) {
      updateApp(patch);
    },
    select(chatId, workspaceId) {
      updateApp({ chatId, workspaceId, route: "chat" });
    },
    route(route) {
      updateApp({ route });
    },
    share(key, value) {
      updateApp({ shared: { [key]: value } });
    },
  };
}

// Listens to host events: `event` is an event name, or "*" for every event.
export function on(event, fn) {
  const record = { event, fn };
  registry.listeners.push(record);
  return () => {
    const at = registry.listeners.indexOf(record);
    if (at !== -1) registry.listeners.splice(at, 1);
  };
}

function coreMembers() {
  return {
    plugin: self.plugin,
    id: self.id,
    ui,
    host: makeHost(),
    app: makeApp(),
    notify(message, level) {
      notify("ui/request", { kind: "notify", params: { message, level } });
    },
    focus(id) {
      notify("ui/request", { kind: "focus", params: { id } });
    },
    openUrl(url) {
      return request("kernel/open_url", { url: url === undefined ? "" : String(url) });
    },
    pickFolder() {
      return request("kernel/pick_folder", {});
    },
    sleep(ms) {
      return new Promise((resolve) => {
        setTimeout(() => resolve(), ms);
      });
    },
    pickImages() {
      return request("kernel/pick_images", {});
    },
    attachImage(path) {
      return request("kernel/attach_image", { path });
    },
    attachImageData(data, name) {
      return request("kernel/attach_image", { data, name });
    },
    imageData(id) {
      return request("kernel/image_data", { id });
    },
    forgetImage(id) {
      return request("kernel/forget_image", { id });
    },
    slot,
    onUnload,
    on,
  };
}

// The api object: the core's members and the features' in their one order. A feature's member
// is made when the plugin first reads it, so a plugin pays only for what it uses.
export function makeApi() {
  const core = coreMembers();
  const api = {};
  activations.set(api, { dataDir: self.dataDir });
  for (let i = 0; i < API_MEMBERS.length; i++) {
    const member = API_MEMBERS[i];
    if (Object.hasOwn(core, member)) api[member] = core[member];
    else if (isFeatureMember(member)) defineFeatureMember(api, member);
  }
  return api;
}
