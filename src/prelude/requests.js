// The host's requests to the plugin: each gets exactly one answer.
import { hasOwn, apply } from "./natives.js";
import { self, registry } from "./state.js";
import { fatal } from "./fatal.js";
import { respond, respondError, respondErrorData } from "./rpc.js";
import { dispatch } from "./views.js";

function isObject(value) {
  return value !== null && typeof value === "object";
}

// "hook/tool_approval": the plugin's approval hooks vote; a denial always wins, the first
// approval wins over "ask", and every hook runs.
async function toolApproval(params) {
  let chosen = { decision: "ask" };
  const hooks = registry.hooks.tool_approval.slice();
  for (let i = 0; i < hooks.length; i++) {
    const answer = await apply(hooks[i], undefined, [params]);
    const valid =
      isObject(answer) &&
      (answer.decision === "allow" || answer.decision === "deny" || answer.decision === "ask") &&
      (!hasOwn(answer, "reason") || typeof answer.reason === "string");
    if (!valid) throw new TypeError("invalid tool_approval answer");
    if (answer.decision === "deny") chosen = answer;
    else if (answer.decision === "allow" && chosen.decision === "ask") chosen = answer;
  }
  return chosen;
}

const EMPTY_SCHEMA = () => ({ type: "object", properties: {} });

function toolsList() {
  const tools = [];
  for (const def of registry.tools.values()) {
    const entry = {
      name: def.name,
      description: def.description === undefined || def.description === null ? "" : def.description,
      inputSchema:
        def.inputSchema === undefined || def.inputSchema === null ? EMPTY_SCHEMA() : def.inputSchema,
    };
    if (def.outputSchema) entry.outputSchema = def.outputSchema;
    if (def.title) entry.title = def.title;
    if (def.annotations) entry.annotations = def.annotations;
    if (def.scope) entry.scope = def.scope;
    tools.push(entry);
  }
  const subagentTypes = [];
  for (const def of registry.subagentTypes.values()) {
    const entry = {
      id: def.id,
      title: def.title === undefined || def.title === null ? def.id : String(def.title),
      description:
        def.description === undefined || def.description === null ? "" : String(def.description),
    };
    if (def.inputSchema !== undefined && def.inputSchema !== null) {
      entry.inputSchema = def.inputSchema;
    }
    subagentTypes.push(entry);
  }
  return { tools, subagentTypes };
}

function agentsList() {
  const agents = [];
  for (const def of registry.agents.values()) {
    const entry = { id: def.id, name: def.name === undefined || def.name === null ? def.id : def.name };
    if (typeof def.icon === "string" && def.icon !== "") entry.icon = def.icon;
    if (typeof def.description === "string" && def.description !== "") {
      entry.description = def.description;
    }
    agents.push(entry);
  }
  return { agents };
}

// Method name to handler (params, host request id). Methods of subsystems that are not built
// in yet are absent, so the host hears that the plugin does not answer them.
export const REQUESTS = {
  __proto__: null,
  initialize: () => ({}),
  shutdown: () => ({}),
  "ui/event": (params) => ({ handled: dispatch(params) }),
  "hook/tool_approval": toolApproval,
  "tools/list": toolsList,
  "agents/list": agentsList,
};

// The handler of an "agent/" method (params, method rest), set by the agents machinery; until
// then such methods are answered like any unknown method.
export const agentMethods = { call: null };

function answerFailure(id, error) {
  if (fatal(error)) throw error;
  if (isObject(error) && error.serviceError !== undefined && error.serviceError !== null) {
    respondErrorData(id, -32010, error.message, error.serviceError);
    return;
  }
  const code = isObject(error) && typeof error.rpcCode === "number" ? error.rpcCode : -32603;
  const message = isObject(error) && error.message !== undefined ? error.message : error;
  respondError(id, code, message);
}

function isThenable(value) {
  return (
    value !== null &&
    (typeof value === "object" || typeof value === "function") &&
    typeof value.then === "function"
  );
}

// Turns a handler's outcome into exactly one answer.
export function answerRequest(message) {
  const id = message.id;
  const method = message.method;
  const params = hasOwn(message, "params") && message.params != null ? message.params : {};
  let result;
  let thenable;
  try {
    const handler = typeof method === "string" ? REQUESTS[method] : undefined;
    if (handler !== undefined) {
      result = handler(params, id);
    } else if (
      typeof method === "string" &&
      method.startsWith("agent/") &&
      agentMethods.call !== null
    ) {
      result = agentMethods.call(method.slice(6), params);
    } else {
      respondError(id, -32601, `${self.plugin} does not answer ${method}`);
      return;
    }
    thenable = isThenable(result);
  } catch (error) {
    answerFailure(id, error);
    return;
  }
  if (thenable) {
    Promise.resolve(result).then(
      (value) => answerWith(id, value),
      (error) => answerFailure(id, error),
    );
  } else {
    answerWith(id, result);
  }
}

// A result that cannot be written as JSON (a BigInt, a cycle) is answered as the handler's
// failure, so that the host is not left waiting for an answer that never comes.
function answerWith(id, value) {
  try {
    respond(id, value);
  } catch (error) {
    answerFailure(id, error);
  }
}
