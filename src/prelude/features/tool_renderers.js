// Renderers that draw tool calls as cards.
function nullable(value) {
  return value === undefined ? null : value;
}

export default {
  name: "tool_renderers",
  state: () => ({ renderers: [] }),
  lists: {
    tool_renderers: (state) => state.renderers.map((def) => ({ name: nullable(def.name), kind: nullable(def.kind) })),
  },
};
