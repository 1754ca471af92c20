// Slash commands the plugin adds to the composer.
function nullable(value) {
  return value === undefined ? null : value;
}

export default {
  name: "slash",
  state: () => ({ slash: new Map() }),
  lists: {
    slash: (state) =>
      [...state.slash.values()].map((def) => ({
        name: def.name,
        description: def.description === undefined || def.description === null ? "" : def.description,
        inputHint: nullable(def.inputHint),
      })),
  },
};
