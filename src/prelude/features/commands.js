// Commands the plugin adds to the application's command surfaces and key bindings. The kernel
// takes each command's title, key binding and `when` from the manifest; a command the manifest
// does not declare is refused, unless the configuration carries no list at all.
import { changed } from "../natives.js";
import { stateIfTouched } from "./runtime.js";
import { self, life } from "../state.js";
import { guarded } from "../log.js";

function absent(value) {
  return value === undefined || value === null;
}

function register(state, def) {
  if (absent(def) || typeof def.id !== "string" || typeof def.run !== "function") {
    throw new TypeError("a command needs an id and a run function");
  }
  const id = def.id;
  if (self.commands !== null && !self.commands.has(id)) {
    throw new TypeError(`the command ${id} is not in the manifest: declare it in contributes.commands`);
  }
  // A second registration under one id replaces the first, in the first one's place.
  state.commands.set(id, def);
  changed("commands");
  return {
    remove() {
      // After an unload the state is gone with the old code, and so is the entry.
      if (stateIfTouched("commands") !== state || state.commands.get(id) !== def) return;
      state.commands.delete(id);
      changed("commands");
    },
  };
}

// Runs the command of that id without waiting for it: false when there is none. A failure is
// the plugin's, logged; the kernel's request is answered at once either way.
export function runCommand(state, id) {
  const def = state.commands.get(id);
  if (def === undefined) return false;
  guarded(`the command ${id}`, (api) => def.run(api), [life.api]);
  return true;
}

export default {
  name: "commands",
  state: () => ({ commands: new Map() }),
  api: {
    command: (state) => (def) => register(state, def),
  },
  requests: {
    "ui/run_command": (state, params) => ({ ran: runCommand(state, params.id) }),
    "command/run": (state, params) => {
      runCommand(state, params.id);
      return {};
    },
  },
  lists: {
    commands: (state) =>
      [...state.commands].map(([id, def]) => ({ id, title: absent(def.title) ? id : def.title })),
  },
};
