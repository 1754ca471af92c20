// The plugin's own settings: read locally, written through the host, and replaced whole by the
// host's "settings/changed". Secrets stay with the host, asked for one at a time.
import { parse, stringify, hasOwn } from "../natives.js";
import { self } from "../state.js";
import { request } from "../rpc.js";
import { guarded } from "../log.js";
import { markAllViews } from "../views/registration.js";
import { field, isObject, orNull } from "./brokers/call.js";

// A copy through JSON: a plugin that changes what it got changes nothing else.
function copy(value) {
  return value === undefined ? null : parse(stringify(value));
}

function get(key) {
  if (key === undefined) return copy(self.settings);
  return hasOwn(self.settings, key) ? copy(self.settings[key]) : null;
}

function set(key, value) {
  const name = String(key);
  return request("host/own_settings.set", { __proto__: null, key: name, value: value === undefined ? null : value }).then(
    (answer) => {
      const values = field(answer, "values");
      if (isObject(values) && !Array.isArray(values)) self.settings = values;
      return get(name);
    },
  );
}

function secret(key) {
  return request("host/own_settings.secret", { __proto__: null, key: String(key) }).then((answer) =>
    orNull(field(answer, "value")),
  );
}

function onChange(state, fn) {
  state.listeners.push(fn);
  return () => {
    const at = state.listeners.indexOf(fn);
    if (at !== -1) state.listeners.splice(at, 1);
  };
}

// The host's new settings: each listener gets its own copy, then every view draws again.
function settingsChanged(state, params) {
  const values = params.values;
  self.settings = isObject(values) && !Array.isArray(values) ? values : {};
  const listeners = state.listeners.slice();
  for (let i = 0; i < listeners.length; i++) guarded("a settings listener", listeners[i], [copy(self.settings)]);
  markAllViews();
}

// Without an unload of its own the listeners go at unload; the settings themselves are the
// configuration's and stay.
export default {
  name: "settings",
  state: () => ({ listeners: [] }),
  api: {
    settings: (state) => ({ get, set, secret, onChange: (fn) => onChange(state, fn) }),
  },
  notifications: { "settings/changed": settingsChanged },
};
