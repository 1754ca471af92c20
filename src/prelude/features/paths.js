// The plugin's folders: its data folder as the activation that made the api object knew it.
import { freeze } from "../natives.js";
import { activations } from "../state.js";

export default {
  name: "paths",
  api: {
    paths: (state, api) => {
      const made = activations.get(api);
      return freeze({ data: made === undefined ? null : made.dataDir });
    },
  },
};
