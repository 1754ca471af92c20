// Context keys: values the kernel keeps under the plugin's name, which the `when` expressions of
// the plugin's commands read.
import { request } from "../rpc.js";

function set(key, value) {
  return request("kernel/context.set", { key: String(key), value: value === undefined ? null : value });
}

export default {
  name: "context",
  api: {
    context: () => ({ set }),
  },
};
