// Mentions the plugin offers after "@" in the composer, and every plugin's mentions as the host
// pushes them. The composer reads the list at every keystroke: pushed entries are frozen once,
// and each read is a new list of those same objects.
import { changed, freeze } from "../natives.js";
import { self, mirrors } from "../state.js";
import { replaceMirror } from "../mirrors.js";

const SPACE = /\s/;

function absent(value) {
  return value === undefined || value === null;
}

function isObject(value) {
  return value !== null && typeof value === "object";
}

// One entry as stored and listed: strings only, optional members only when they hold something.
function normalise(entry) {
  const token = isObject(entry) && !absent(entry.token) ? String(entry.token) : "";
  if (token === "" || SPACE.test(token)) throw new TypeError("a mention needs a token without spaces");
  const mention = {
    id: absent(entry.id) ? token : String(entry.id),
    token,
    label: absent(entry.label) ? token : String(entry.label),
  };
  if (entry.detail) mention.detail = String(entry.detail);
  if (entry.icon) mention.icon = String(entry.icon);
  if (entry.keywords) mention.keywords = String(entry.keywords);
  mention.prompt = absent(entry.prompt) ? "" : String(entry.prompt);
  return mention;
}

// Replaces the plugin's mentions whole; one bad entry keeps the old list.
function set(state, list) {
  const entries = absent(list) ? [] : Array.isArray(list) ? list : [list];
  state.mentions = entries.map(normalise);
  changed("mentions");
}

function list(state) {
  if (mirrors.mentions !== null) return mirrors.mentions.slice();
  return state.mentions.map((mention) => freeze({ ...mention, plugin: self.plugin }));
}

export default {
  name: "mentions",
  state: () => ({ mentions: [] }),
  api: {
    mentions: (state) => ({ set: (entries) => set(state, entries), list: () => list(state) }),
  },
  notifications: {
    "ui/mention_registry": (state, params) => {
      replaceMirror("mentions", params.mentions, "mentions", (mention) => freeze(mention));
    },
  },
  lists: { mentions: (state) => state.mentions },
};
