// The host's notifications to the plugin: the core's table. A handler's return value is what the
// glue's `message` returns: only "host/event" returns one.
import { markDirty } from "./natives.js";
import { self, registry } from "./state.js";
import { guarded } from "./log.js";
import { findView, markAllViews, markViewsWhere, dispatch } from "./views/registration.js";
import { notificationHandler as featureNotification } from "./features/runtime.js";

// What the glue's `message` gives the runtime: an agent event lets the renders it causes wait a
// little, so that a burst of them renders once. The runtime knows the same two numbers.
export const PLAIN_MESSAGE = 0;
export const AGENT_EVENT = 1;

// Delivers a host event to the listeners of its name and of "*", and marks the views it
// re-renders. Agent deltas are frequent, so only views that asked for them re-render.
export function hostEvent(event) {
  const name = event.event;
  const listeners = registry.listeners.slice();
  for (let i = 0; i < listeners.length; i++) {
    const listener = listeners[i];
    if (listener.event === name || listener.event === "*") {
      guarded("a listener", listener.fn, [event]);
    }
  }
  const agent = name === "agent";
  markViewsWhere((on) => on.includes(name) || on.includes("*") || (!agent && on.length === 0));
  if (name === "plugin_changed" && event.name === self.plugin) markAllViews();
  return agent ? AGENT_EVENT : PLAIN_MESSAGE;
}

export const NOTIFICATIONS = {
  __proto__: null,
  "host/event": hostEvent,
  "ui/event": (params) => {
    dispatch(params);
  },
  // The kernel lost track of a view's tree: the next render sends it whole.
  "ui/resync": (params) => {
    const view = findView(params.view);
    if (view === undefined) return;
    view.retained = null;
    markDirty(view.id);
  },
};

// The handler of a notification: the core's own, else a feature's; undefined for a method
// nobody handles, which is ignored.
export function notificationHandler(method) {
  const core = NOTIFICATIONS[method];
  return core !== undefined ? core : featureNotification(method);
}
