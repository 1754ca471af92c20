// Agents the plugin serves to the application.
import { self } from "../state.js";

// "agents/list": each agent with its name defaulting to its id; an icon and a description only
// when they are non-empty texts.
function agentsList(state) {
  const agents = [];
  for (const def of state.agents.values()) {
    const entry = { id: def.id, name: def.name === undefined || def.name === null ? def.id : def.name };
    if (typeof def.icon === "string" && def.icon !== "") entry.icon = def.icon;
    if (typeof def.description === "string" && def.description !== "") entry.description = def.description;
    agents.push(entry);
  }
  return { agents };
}

function unanswered(state, rest) {
  const error = new Error(`${self.plugin} does not answer agent/${rest}`);
  error.rpcCode = -32601;
  throw error;
}

export default {
  name: "agents",
  state: () => ({ agents: new Map() }),
  requests: { "agents/list": agentsList },
  prefixes: { "agent/": unanswered },
};
