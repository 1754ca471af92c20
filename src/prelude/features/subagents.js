// Subagent types the plugin defines.
export default {
  name: "subagents",
  state: () => ({ types: new Map() }),
};
