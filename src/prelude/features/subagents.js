// Subagent types the plugin defines for the main agent to start, running another plugin's types,
// and the stop button of a shown subagent.
import { changed, apply } from "../natives.js";
import { self } from "../state.js";
import { has, refusal, needing, request, outgoing, cancel } from "../rpc.js";
import { abortError, domError } from "../web/bytes.js";
import { stateOf } from "./runtime.js";
import { openCall, settleEnds } from "./tools/call.js";

const TYPE_ID = /^[A-Za-z0-9_-]{1,64}$/;

function absent(value) {
  return value === undefined || value === null;
}

function isObject(value) {
  return value !== null && typeof value === "object";
}

function defineType(state, def) {
  if (!has("models.use")) throw refusal("models.use");
  if (!isObject(def) || typeof def.id !== "string" || !TYPE_ID.test(def.id) || typeof def.run !== "function") {
    throw new TypeError("a subagent type needs an id of 1 to 64 letters, digits, _ or -, and a run function");
  }
  const id = def.id;
  state.types.set(id, def);
  // The types are listed with the tools.
  changed("tools");
  return {
    remove() {
      if (state.types.get(id) !== def) return;
      state.types.delete(id);
      changed("tools");
    },
  };
}

function types() {
  return request("host/subagents.types", {}).then((answer) =>
    isObject(answer) && Array.isArray(answer.types) ? answer.types : [],
  );
}

// Runs a type (of any plugin) under the tool call `ctx` belongs to. Only an abort that comes
// while the request is out gives it up.
function run(options, ctx) {
  return needing("models.use", () => {
    const given = isObject(options) ? options : {};
    const context = isObject(ctx) ? ctx : {};
    const call = outgoing("host/subagents.run", {
      type: given.type,
      input: absent(given.input) ? {} : given.input,
      scope: context.scope,
    });
    const signal = context.signal;
    const listens = isObject(signal) && typeof signal.addEventListener === "function";
    const onAbort = () => cancel(call.id, abortError());
    if (listens) signal.addEventListener("abort", onAbort);
    const done = () => {
      if (listens) signal.removeEventListener("abort", onAbort);
    };
    return call.promise.then(
      (answer) => {
        done();
        return isObject(answer) && !absent(answer.result) ? answer.result : null;
      },
      (error) => {
        done();
        throw error;
      },
    );
  });
}

// "subagent/run": one of this plugin's types, run like a tool call (cancellable by "tool/cancel"
// under the same id), but a failure is a JSON-RPC error.
async function runType(state, params, hostId) {
  const type = params.type;
  const def = typeof type === "string" ? state.types.get(type) : undefined;
  if (def === undefined) throw new Error(`${self.plugin} has no subagent type ${type}`);
  const call = openCall(stateOf("tools").aborts, hostId, params.context);
  try {
    const value = await apply(def.run, def, [absent(params.input) ? {} : params.input, call.ctx]);
    if (call.own.ends.length > 0) await settleEnds(call);
    return value === undefined ? null : value;
  } finally {
    call.close();
  }
}

// "subagent/cancelled": the user stopped one shown subagent.
function cancelled(state, params) {
  const own = state.signals.get(params.taskId);
  if (own === undefined) return;
  state.signals.delete(params.taskId);
  own.signal.abort(domError("AbortError", "The subagent was stopped"));
}

export default {
  name: "subagents",
  // `signals`: task id -> the handle record of each shown subagent still running.
  state: () => ({ types: new Map(), signals: new Map() }),
  // The types go with the old code; its shown subagents can still be stopped.
  unload(state) {
    state.types.clear();
  },
  api: {
    subagents: (state) => ({
      defineType: (def) => defineType(state, def),
      types,
      run,
    }),
  },
  requests: { "subagent/run": runType },
  notifications: { "subagent/cancelled": cancelled },
};
