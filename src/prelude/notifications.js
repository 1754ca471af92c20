// The host's notifications to the plugin. A handler's return value is what the glue's
// `message` returns: only "host/event" returns one, 1 for an agent event.
import { freeze, markDirty } from "./natives.js";
import { self, registry, mirrors } from "./state.js";
import { guarded } from "./log.js";
import { findView, markAllViews, markViewsWhere, dispatch } from "./views.js";

function listOr(value) {
  return Array.isArray(value) ? value : [];
}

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
  return agent ? 1 : 0;
}

function observe(hook) {
  const what = `a ${hook} hook`;
  return (params) => {
    const hooks = registry.hooks[hook].slice();
    for (let i = 0; i < hooks.length; i++) guarded(what, hooks[i], [params]);
  };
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
  "ui/tool_release": (params) => {
    registry.toolViews.delete(params.key);
  },
  "ui/tool_renderer_registry": (params) => {
    mirrors.toolRenderers = listOr(params.renderers);
  },
  "ui/slash_registry": (params) => {
    mirrors.slash = listOr(params.commands);
  },
  "ui/mention_registry": (params) => {
    mirrors.mentions = listOr(params.mentions).map((mention) => freeze(mention));
  },
  "hook/after_turn": observe("after_turn"),
  "hook/tool_call": observe("tool_call"),
};
