// Tools the plugin gives the application's agents: registered by name, listed for the host and
// called by it, each call with a context and a signal the host can abort.
import { changed, apply } from "../natives.js";
import { self } from "../state.js";
import { fatal } from "../fatal.js";
import { has, refusal } from "../rpc.js";
import { stateIfTouched } from "./runtime.js";
import { openCall, settleEnds } from "./tools/call.js";
import { toolResult, failedResult, failureText } from "./tools/result.js";

const EMPTY_SCHEMA = () => ({ type: "object", properties: {} });

function absent(value) {
  return value === undefined || value === null;
}

function isObject(value) {
  return value !== null && typeof value === "object";
}

function register(state, def) {
  if (!has("tools.provide")) throw refusal("tools.provide");
  if (!isObject(def) || typeof def.name !== "string" || typeof def.run !== "function") {
    throw new TypeError("a tool needs a name and a run function");
  }
  const name = def.name;
  // A later definition under one name replaces the earlier one, in its place.
  state.tools.set(name, def);
  changed("tools");
  return {
    remove() {
      if (state.tools.get(name) !== def) return;
      state.tools.delete(name);
      changed("tools");
    },
  };
}

// "tools/list": the tools, then the subagent types, each with its defaults.
function toolsList(state) {
  const tools = [];
  for (const def of state.tools.values()) {
    const entry = {
      name: def.name,
      description: absent(def.description) ? "" : def.description,
      inputSchema: absent(def.inputSchema) ? EMPTY_SCHEMA() : def.inputSchema,
    };
    if (def.outputSchema) entry.outputSchema = def.outputSchema;
    if (def.title) entry.title = def.title;
    if (def.annotations) entry.annotations = def.annotations;
    if (def.scope) entry.scope = def.scope;
    tools.push(entry);
  }
  const subagentTypes = [];
  const subagents = stateIfTouched("subagents");
  for (const def of subagents === undefined ? [] : subagents.types.values()) {
    const entry = {
      id: def.id,
      title: absent(def.title) ? def.id : String(def.title),
      description: absent(def.description) ? "" : String(def.description),
    };
    if (!absent(def.inputSchema)) entry.inputSchema = def.inputSchema;
    subagentTypes.push(entry);
  }
  return { tools, subagentTypes };
}

// "tool/call": runs the tool and answers a tool result, after the ends of its subagents were
// answered. Whatever the tool does, the answer is a result: a failure shows as `isError`. A tool
// that answers at once is answered in the same turn, without a promise in between.
function callTool(state, params, hostId) {
  const name = params.name;
  const def = typeof name === "string" ? state.tools.get(name) : undefined;
  if (def === undefined) return failedResult(`${self.plugin} has no tool ${name}`);
  const call = openCall(state.aborts, hostId, params.context);
  try {
    const value = apply(def.run, def, [absent(params.input) ? {} : params.input, call.ctx]);
    if (isThenable(value)) return finishLater(call, value);
    return finish(call, toolResult(value));
  } catch (error) {
    return failed(call, error);
  }
}

function isThenable(value) {
  return value !== null && (typeof value === "object" || typeof value === "function") && typeof value.then === "function";
}

function failed(call, error) {
  call.close();
  if (fatal(error)) throw error;
  return failedResult(failureText(error));
}

// A call whose work is done answers once the host answered its subagents' ends.
function finish(call, result) {
  if (call.own.ends.length === 0) {
    call.close();
    return result;
  }
  return settleEnds(call).then(() => {
    call.close();
    return result;
  });
}

async function finishLater(call, pending) {
  let result;
  try {
    result = toolResult(await pending);
  } catch (error) {
    return failed(call, error);
  }
  return finish(call, result);
}

// "tool/cancel": aborts the running call (a tool call or a subagent type's run) answered under
// that id. A finished or unknown call is not there; a second cancel finds the signal aborted.
function cancelCall(state, params) {
  const signal = state.aborts.get(params.id);
  if (signal !== undefined) signal.abort();
}

export default {
  name: "tools",
  // `aborts`: the host's request id of each running call -> its abort signal.
  state: () => ({ tools: new Map(), aborts: new Map() }),
  // The tools go with the old code; its running calls still answer and can still be cancelled.
  unload(state) {
    state.tools.clear();
  },
  api: {
    tools: (state) => ({ register: (def) => register(state, def) }),
  },
  requests: { "tools/list": toolsList, "tool/call": callTool },
  notifications: { "tool/cancel": cancelCall },
};
