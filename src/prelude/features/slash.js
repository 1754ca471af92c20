// Slash commands the plugin adds to the chat composer, and every plugin's slash commands as the
// host pushes them.
import { changed } from "../natives.js";
import { stateIfTouched } from "./runtime.js";
import { self, life, mirrors } from "../state.js";
import { request } from "../rpc.js";
import { replaceMirror } from "../mirrors.js";

function absent(value) {
  return value === undefined || value === null;
}

function register(state, def) {
  const name = def.name;
  // A second registration under one name replaces the first, in the first one's place.
  state.slash.set(name, def);
  changed("slash");
  return {
    remove() {
      // After an unload the state is gone with the old code, and so is the entry.
      if (stateIfTouched("slash") !== state || state.slash.get(name) !== def) return;
      state.slash.delete(name);
      changed("slash");
    },
  };
}

function listed(name, def) {
  return {
    name,
    description: absent(def.description) ? "" : def.description,
    inputHint: absent(def.inputHint) ? null : def.inputHint,
  };
}

// Every plugin's slash commands as last pushed; before the first push, this plugin's own.
function slashCommands(state) {
  if (mirrors.slash !== null) return mirrors.slash.map((entry) => ({ ...entry }));
  return [...state.slash].map(([name, def]) => {
    const entry = listed(name, def);
    return { name, plugin: self.plugin, description: entry.description, inputHint: entry.inputHint };
  });
}

// Another plugin's command runs in that plugin; the host decides whether this one may.
function runOther(name, input, context) {
  return request("host/slash.run", {
    name,
    input: absent(input) ? "" : input,
    context: absent(context) ? {} : context,
  });
}

async function runSlash(state, params) {
  const def = state.slash.get(params.name);
  if (def === undefined) return { action: "none" };
  const input = absent(params.input) ? "" : params.input;
  const context = absent(params.context) ? {} : params.context;
  const result = await def.run(input, context, life.api);
  return absent(result) ? { action: "none" } : result;
}

export default {
  name: "slash",
  state: () => ({ slash: new Map() }),
  api: {
    slashCommands: (state) => () => slashCommands(state),
    runSlash: () => runOther,
    slash: (state) => (def) => register(state, def),
  },
  requests: {
    "ui/run_slash": runSlash,
    "slash/run": runSlash,
  },
  notifications: {
    "ui/slash_registry": (state, params) => {
      replaceMirror("slash", params.commands, "slash commands");
    },
  },
  lists: {
    slash: (state) => [...state.slash].map(([name, def]) => listed(name, def)),
  },
};
