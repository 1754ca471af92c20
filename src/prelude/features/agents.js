// Agents the plugin serves to the application: the host forwards each agent method to the
// agent's handler, and the agent streams its events back.
import { changed, apply, hasOwn } from "../natives.js";
import { self } from "../state.js";
import { notify, has, refusal } from "../rpc.js";
import { stateIfTouched } from "./runtime.js";

const objectPrototype = Object.prototype;
const getPrototypeOf = Object.getPrototypeOf;

function absent(value) {
  return value === undefined || value === null;
}

function isObject(value) {
  return value !== null && typeof value === "object";
}

// "agent/event": the event's own fields, then the agent's id (which an agentId of the event
// does not replace).
function emit(id, event) {
  const body = {};
  if (isObject(event)) {
    const keys = Object.keys(event);
    for (let i = 0; i < keys.length; i++) {
      if (keys[i] !== "agentId") body[keys[i]] = event[keys[i]];
    }
  }
  body.agentId = id;
  notify("agent/event", body);
}

function register(state, def) {
  if (!has("agents.provide")) throw refusal("agents.provide");
  if (!isObject(def) || typeof def.id !== "string") throw new TypeError("an agent needs an id");
  const id = def.id;
  state.agents.set(id, def);
  changed("agents");
  return {
    emit: (event) => emit(id, event),
    unregister() {
      // After an unload the old code's agents are gone already.
      if (stateIfTouched("agents") !== state || state.agents.get(id) !== def) return false;
      state.agents.delete(id);
      changed("agents");
      return true;
    },
  };
}

// agents.unregister: whatever agent is registered under the id.
function unregister(state, id) {
  const key = String(id);
  if (!state.agents.delete(key)) return false;
  changed("agents");
  return true;
}

// "agents/list": each agent with its name defaulting to its id; an icon and a description only
// when they are non-empty texts.
function agentsList(state) {
  const agents = [];
  for (const def of state.agents.values()) {
    const entry = { id: def.id, name: absent(def.name) ? def.id : def.name };
    if (typeof def.icon === "string" && def.icon !== "") entry.icon = def.icon;
    if (typeof def.description === "string" && def.description !== "") entry.description = def.description;
    agents.push(entry);
  }
  return { agents };
}

// "prompt_turn" -> "promptTurn": each underscore before a lower-case letter goes, and the
// letter is made upper-case.
export function camelCase(method) {
  return method.replace(/_([a-z])/g, (_, letter) => letter.toUpperCase());
}

// The agent's member of that name, found on the agent or on its class, never on the plain
// object every agent inherits from: "toString" or "constructor" are no agent methods.
function memberOf(def, name) {
  for (let at = def; at !== null && at !== objectPrototype; at = getPrototypeOf(at)) {
    if (hasOwn(at, name)) return def[name];
  }
  return undefined;
}

function failure(message, code) {
  const error = new Error(message);
  error.rpcCode = code;
  return error;
}

// "agent/{method}": the handler of exactly that name, else of its camel-case name.
function callAgent(state, method, params) {
  const agentId = params.agentId;
  const def = typeof agentId === "string" ? state.agents.get(agentId) : undefined;
  if (def === undefined) throw failure(`${self.plugin} serves no agent ${agentId}`, -32602);
  let handler = memberOf(def, method);
  if (absent(handler)) handler = memberOf(def, camelCase(method));
  if (typeof handler !== "function") throw failure(`the agent ${agentId} does not answer ${method}`, -32601);
  return apply(handler, def, [params, { agentId, emit: (event) => emit(agentId, event) }]);
}

export default {
  name: "agents",
  state: () => ({ agents: new Map() }),
  api: {
    agents: (state) => ({
      register: (def) => register(state, def),
      unregister: (id) => unregister(state, id),
    }),
  },
  requests: { "agents/list": agentsList },
  prefixes: { "agent/": callAgent },
};
