// The prelude's features, one row each. A row says what the core must know before the feature's
// module is loaded: its api members, the host requests and notifications it answers (by method,
// or by a method prefix), and the registry kinds it lists. Everything else lives in the module,
// which exports one object with the same members keyed by name: `state()` makes the feature's
// state at first touch, `unload(state, info)` takes down what the old code registered (without
// one, the state is dropped), `api` builds each api member from the state, `requests`,
// `prefixes` and `notifications` handle the host's messages, and `lists` gives each registry kind.
//
// Adding a feature is its module and its row.
import { feature } from "../natives.js";

// A feature's module is loaded when the feature is first touched, not with the prelude.
const loadFeature = (name) => feature(name).default;

export const FEATURES = [
  { name: "tools", load: () => loadFeature("tools"), requests: ["tools/list"] },
  { name: "subagents", load: () => loadFeature("subagents") },
  {
    name: "hooks",
    load: () => loadFeature("hooks"),
    requests: ["hook/tool_approval"],
    notifications: ["hook/after_turn", "hook/tool_call"],
  },
  { name: "agents", load: () => loadFeature("agents"), requests: ["agents/list"], prefixes: ["agent/"] },
  { name: "commands", load: () => loadFeature("commands"), kinds: ["commands"] },
  { name: "slash", load: () => loadFeature("slash"), kinds: ["slash"] },
  { name: "tool_renderers", load: () => loadFeature("tool_renderers"), kinds: ["tool_renderers"] },
  { name: "mentions", load: () => loadFeature("mentions"), kinds: ["mentions"] },
  { name: "palette", load: () => loadFeature("palette"), kinds: ["palette"] },
  { name: "services", load: () => loadFeature("services") },
  { name: "streams", load: () => loadFeature("streams") },
];

// The members of the api object in the order a plugin sees them. Each is the core's own or
// the member of the feature whose row names it.
export const API_MEMBERS = [
  "plugin", "id", "ui", "host", "app", "notify", "focus", "openUrl", "pickFolder", "sleep",
  "pickImages", "attachImage", "attachImageData", "imageData", "forgetImage",
  "slashCommands", "runSlash", "toolRenderers", "renderTool",
  "slot", "onUnload", "on",
  "command", "settings", "context", "palette", "slash", "toolRenderer",
  "tools", "hooks", "agents", "models", "subagents", "mentions", "paths", "services",
  "fs", "net", "process", "env",
];
