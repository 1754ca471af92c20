// Renderers that draw tool calls as cards, each in a tool view of the plugin's own, and every
// plugin's renderers as the host pushes them.
import { changed } from "../natives.js";
import { self, registry, mirrors } from "../state.js";
import { replaceMirror } from "../mirrors.js";
import { ui } from "../views/ui.js";
import { useToolView } from "../views/registration.js";

function absent(value) {
  return value === undefined || value === null;
}

function nullable(value) {
  return absent(value) ? null : value;
}

function isObject(value) {
  return value !== null && typeof value === "object";
}

// A renderer draws a call when it names the call's tool or its kind.
function matches(renderer, call) {
  return (
    (!absent(renderer.name) && renderer.name === call.name) ||
    (!absent(renderer.kind) && renderer.kind === call.kind)
  );
}

// Appends a renderer; it cannot be removed. Anything but an object would break the list the
// kernel gets for every renderer, so it is refused.
function register(state, def) {
  if (!isObject(def) && typeof def !== "function") throw new TypeError("a tool renderer needs render(call)");
  state.renderers.push(def);
  changed("tool_renderers");
}

// Every plugin's renderers as last pushed; before the first push, this plugin's own.
function toolRenderers(state) {
  if (mirrors.toolRenderers !== null) return mirrors.toolRenderers.map((entry) => ({ ...entry }));
  return state.renderers.map((def) => ({
    plugin: self.plugin,
    name: nullable(def.name),
    kind: nullable(def.kind),
  }));
}

// An element the kernel fills with the drawing of the plugin whose renderer matches the call.
function renderTool(state, call) {
  if (!isObject(call)) return null;
  const renderers = mirrors.toolRenderers !== null ? mirrors.toolRenderers : state.renderers;
  for (let i = 0; i < renderers.length; i++) {
    if (matches(renderers[i], call)) return ui.toolView({ call });
  }
  return null;
}

// "ui/tool_render": the first matching renderer draws the call in the tool view of the key,
// made now or reused, so that the kernel keeps its tree under one id.
function toolRender(state, params) {
  const key = params.key;
  if (absent(key)) throw new TypeError("a tool render request needs a key");
  const call = params.call;
  if (!isObject(call)) return { view: null };
  const renderer = state.renderers.find((def) => matches(def, call));
  if (renderer === undefined) return { view: null };
  // The renderer gets the call alone, the one the view holds when it renders.
  const toolView = useToolView(key, call, () => renderer.render(toolView.call));
  return { view: toolView.id };
}

export default {
  name: "tool_renderers",
  state: () => ({ renderers: [] }),
  api: {
    toolRenderers: (state) => () => toolRenderers(state),
    renderTool: (state) => (call) => renderTool(state, call),
    toolRenderer: (state) => (def) => register(state, def),
  },
  requests: {
    "ui/tool_render": toolRender,
  },
  notifications: {
    "ui/tool_release": (state, params) => {
      registry.toolViews.delete(params.key);
    },
    "ui/tool_renderer_registry": (state, params) => {
      replaceMirror("toolRenderers", params.renderers, "tool renderers");
    },
  },
  lists: {
    tool_renderers: (state) =>
      state.renderers.map((def) => ({ name: nullable(def.name), kind: nullable(def.kind) })),
  },
};
