// Views: registration by slot and key, the context a render gets, rendering with errors drawn
// in place, marking views dirty, events, and the tool views that draw tool calls.
import { markDirty, changed, newViewId } from "../natives.js";
import { without } from "../own_collections.js";
import { self, registry } from "../state.js";
import { appState } from "../app_state.js";
import { report, guarded } from "../log.js";
import { patchView, lastEvent, messageOf } from "./patch.js";

// A registered view by id, else a tool view of that id.
export function findView(id) {
  const view = registry.views.get(id);
  if (view !== undefined) return view;
  return toolViewById(id);
}

export function toolViewById(id) {
  const toolViews = registry.toolViews.values();
  for (let i = 0; i < toolViews.length; i++) {
    if (toolViews[i].id === id) return toolViews[i];
  }
  return undefined;
}

export function markAllViews() {
  const views = registry.views.values();
  for (let i = 0; i < views.length; i++) markDirty(views[i].id);
}

// Marks every registered view whose `on` list passes the test.
export function markViewsWhere(test) {
  const views = registry.views.values();
  for (let i = 0; i < views.length; i++) {
    if (test(views[i].on)) markDirty(views[i].id);
  }
}

function absent(value) {
  return value === undefined || value === null;
}

// Registers a view in a slot. A view without a key is known by its place among the plugin's
// keyless views in that slot, so that after a reload the n-th one takes the old n-th's place.
export function slot(slotName, render, options) {
  const opts = absent(options) ? {} : options;
  let key;
  if (!absent(opts.key)) {
    key = "key:" + String(opts.key);
  } else {
    let keyless = 0;
    const views = registry.views.values();
    for (let i = 0; i < views.length; i++) {
      if (views[i].slot === slotName && views[i].key[0] === "#") keyless++;
    }
    key = "#" + keyless;
  }
  let reservation = null;
  const reserved = registry.reserved;
  for (let i = 0; i < reserved.length; i++) {
    if (reserved[i].slot === slotName && reserved[i].key === key) {
      reservation = reserved[i];
      registry.reserved = without(reserved, i);
      break;
    }
  }
  const id = reservation !== null ? reservation.id : newViewId();
  const record = {
    id,
    slot: slotName,
    key,
    render,
    state: reservation !== null ? reservation.state : {},
    retained: reservation !== null ? reservation.retained : null,
    on: Array.isArray(opts.on) ? opts.on : [],
    order: absent(opts.order) ? 0 : opts.order,
    title: opts.title,
    flyout: opts.flyout,
  };
  registry.views.set(id, record);
  changed("views");
  markDirty(id);
  return {
    id,
    update: () => markDirty(id),
    // Only this registration is removed: after a reload the id may belong to the new code's.
    remove: () => {
      if (registry.views.get(id) !== record) return;
      registry.views.delete(id);
      changed("views");
    },
  };
}

// Runs the view's render function: a list is drawn inside a `div`, and a throw is drawn in
// the view's place.
export function renderElement(view) {
  const id = view.id;
  const context = {
    state: view.state,
    app: appState(),
    update: () => markDirty(id),
    plugin: self.plugin,
  };
  let result;
  try {
    result = view.render(context);
  } catch (error) {
    report(`rendering view ${id}`, error);
    return { type: "empty", text: `${self.plugin}: ${messageOf(error)}` };
  }
  if (Array.isArray(result)) return { type: "div", children: result };
  return result === undefined ? null : result;
}

// The glue's render: without commit the render function runs, but nothing is diffed or sent.
export function renderView(view, commit) {
  const element = renderElement(view);
  if (!commit) {
    // A reload's release marks every view again, but not the tool views: one drawn inside the
    // window is marked then by this note, or the kernel would wait for its first patch.
    if (registry.views.get(view.id) !== view) view.held = true;
    return "";
  }
  return patchView(view, view.id, element, self.plugin, (error) =>
    report(`drawing view ${view.id}`, error),
  );
}

// Registers the plugin's settings view: slot "settings", key "settings", re-rendered on
// "app_state", drawn by `render(context)`.
export function registerSettingsView(render) {
  return slot("settings", render, { key: "settings", on: ["app_state"] });
}

// The tool view drawn under the host's key: reused when the key is known, else new, with the
// call and the renderer's draw function set, and marked dirty.
export function useToolView(key, call, render) {
  let toolView = registry.toolViews.get(key);
  if (toolView === undefined) {
    toolView = { id: newViewId(), key, state: {}, retained: null, call, render, held: false };
    registry.toolViews.set(key, toolView);
  }
  toolView.call = call;
  toolView.render = render;
  markDirty(toolView.id);
  return toolView;
}

// The tool views whose renders a reload's window held back, marked for the release's flush.
export function markHeldToolViews() {
  const toolViews = registry.toolViews.values();
  for (let i = 0; i < toolViews.length; i++) {
    const toolView = toolViews[i];
    if (toolView.held !== true) continue;
    toolView.held = false;
    markDirty(toolView.id);
  }
}

// Runs the handler of a view event; false when the view, its tree or the handler is gone.
export function dispatch(params) {
  const seq = params.seq;
  if (typeof seq === "number" && seq > lastEvent.seq) lastEvent.seq = seq;
  const view = findView(params.view);
  if (view === undefined || view.retained === null || view.retained === undefined) return false;
  const handler = view.retained.handlers.get(`${params.node}:${params.event}`);
  if (handler === undefined) return false;
  const payload = absent(params.payload) ? undefined : params.payload;
  guarded(`the ${params.event} handler`, handler, [payload]);
  return true;
}

