// Tools the plugin gives the application's agents.
import { stateIfTouched } from "./runtime.js";

const EMPTY_SCHEMA = () => ({ type: "object", properties: {} });

function absent(value) {
  return value === undefined || value === null;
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

export default {
  name: "tools",
  state: () => ({ tools: new Map() }),
  requests: { "tools/list": toolsList },
};
