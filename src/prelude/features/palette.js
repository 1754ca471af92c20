// Command palette modes.
function nullable(value) {
  return value === undefined ? null : value;
}

export default {
  name: "palette",
  state: () => ({ modes: new Map() }),
  lists: {
    palette: (state) =>
      [...state.modes.values()].map((def) => ({ id: def.id, prefix: nullable(def.prefix), title: nullable(def.title) })),
  },
};
