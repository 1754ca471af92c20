// Modes of the command palette: the kernel searches a mode with the user's query and runs the
// item picked.
import { changed } from "../natives.js";
import { self } from "../state.js";
import { stateIfTouched } from "./runtime.js";

function absent(value) {
  return value === undefined || value === null;
}

function nullable(value) {
  return absent(value) ? null : value;
}

function register(state, def) {
  const valid =
    !absent(def) && typeof def.id === "string" && typeof def.search === "function" && typeof def.run === "function";
  if (!valid) {
    throw new TypeError("a palette provider needs an id, search(query) and run(item)");
  }
  const id = def.id;
  // A second registration under one id replaces the first, in the first one's place.
  state.modes.set(id, def);
  changed("palette");
  return {
    remove() {
      // After an unload the state is gone with the old code, and so is the entry.
      if (stateIfTouched("palette") !== state || state.modes.get(id) !== def) return;
      state.modes.delete(id);
      changed("palette");
    },
  };
}

function modeOf(state, id) {
  const def = state.modes.get(id);
  if (def === undefined) throw new Error(`${self.plugin} has no palette provider ${id}`);
  return def;
}

// Anything but a list from the mode's search is no items.
async function search(state, params) {
  const def = modeOf(state, params.id);
  const items = await def.search(absent(params.query) ? "" : String(params.query));
  return { items: Array.isArray(items) ? items : [] };
}

async function run(state, params) {
  const def = modeOf(state, params.id);
  await def.run(params.item);
  return {};
}

export default {
  name: "palette",
  state: () => ({ modes: new Map() }),
  api: {
    palette: (state) => ({ provider: (def) => register(state, def) }),
  },
  requests: {
    "ui/palette_search": search,
    "ui/palette_run": run,
  },
  lists: {
    palette: (state) =>
      [...state.modes].map(([id, def]) => ({ id, prefix: nullable(def.prefix), title: nullable(def.title) })),
  },
};
