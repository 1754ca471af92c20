// The prelude's side of views that the core needs: finding a view by id and marking views
// dirty. Registering, rendering and diffing views (`slot`, `renderElement`, patches) are the
// view machinery's, which is not part of this module yet: until it lands no view can be
// registered, so `renderView` and `registerSettingsView` are never reached with a view.
import { markDirty } from "./natives.js";
import { registry } from "./state.js";

// A registered view by id, else a tool view of that id.
export function findView(id) {
  const view = registry.views.get(id);
  if (view !== undefined) return view;
  for (const toolView of registry.toolViews.values()) {
    if (toolView.id === id) return toolView;
  }
  return undefined;
}

export function markAllViews() {
  for (const view of registry.views.values()) markDirty(view.id);
}

// Marks every registered view whose `on` list passes the test.
export function markViewsWhere(test) {
  for (const view of registry.views.values()) {
    if (test(view.on)) markDirty(view.id);
  }
}

export function renderView(_view, _commit) {
  throw new Error("views cannot be rendered yet: the view machinery is not built in");
}

// Registers the plugin's settings view: slot "settings", key "settings", re-rendered on
// "app_state", drawn by `render(context)`.
export function registerSettingsView(_render) {
  throw new Error("a settings view cannot be registered yet: the view machinery is not built in");
}
