// Mentions the plugin offers after "@" in the composer, already normalised.
export default {
  name: "mentions",
  state: () => ({ mentions: [] }),
  lists: { mentions: (state) => state.mentions },
};
