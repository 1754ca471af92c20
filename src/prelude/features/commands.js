// Commands the plugin adds to the application's command surfaces.
export default {
  name: "commands",
  state: () => ({ commands: new Map() }),
  lists: {
    commands: (state) =>
      [...state.commands.values()].map((def) => ({
        id: def.id,
        title: def.title === undefined || def.title === null ? def.id : def.title,
      })),
  },
};
