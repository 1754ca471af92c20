// Services the plugin provides to other plugins, and its clients of theirs.
export default {
  name: "services",
  state: () => ({ provided: new Map(), clients: new Map(), calls: new Map() }),
};
