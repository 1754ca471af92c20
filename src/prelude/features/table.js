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
  {
    name: "tools",
    load: () => loadFeature("tools"),
    api: ["tools"],
    requests: ["tools/list", "tool/call"],
    notifications: ["tool/cancel"],
  },
  {
    name: "subagents",
    load: () => loadFeature("subagents"),
    api: ["subagents"],
    requests: ["subagent/run"],
    notifications: ["subagent/cancelled"],
  },
  {
    name: "hooks",
    load: () => loadFeature("hooks"),
    api: ["hooks"],
    requests: ["hook/before_prompt", "hook/tool_approval"],
    notifications: ["hook/after_turn", "hook/tool_call"],
  },
  { name: "agents", load: () => loadFeature("agents"), api: ["agents"], requests: ["agents/list"], prefixes: ["agent/"] },
  { name: "models", load: () => loadFeature("models"), api: ["models"], notifications: ["models/event"] },
  {
    name: "commands",
    load: () => loadFeature("commands"),
    api: ["command"],
    requests: ["ui/run_command", "command/run"],
    kinds: ["commands"],
  },
  {
    name: "slash",
    load: () => loadFeature("slash"),
    api: ["slashCommands", "runSlash", "slash"],
    requests: ["ui/run_slash", "slash/run"],
    notifications: ["ui/slash_registry"],
    kinds: ["slash"],
  },
  {
    name: "tool_renderers",
    load: () => loadFeature("tool_renderers"),
    api: ["toolRenderers", "renderTool", "toolRenderer"],
    requests: ["ui/tool_render"],
    notifications: ["ui/tool_release", "ui/tool_renderer_registry"],
    kinds: ["tool_renderers"],
  },
  {
    name: "mentions",
    load: () => loadFeature("mentions"),
    api: ["mentions"],
    notifications: ["ui/mention_registry"],
    kinds: ["mentions"],
  },
  {
    name: "palette",
    load: () => loadFeature("palette"),
    api: ["palette"],
    requests: ["ui/palette_search", "ui/palette_run"],
    kinds: ["palette"],
  },
  { name: "context", load: () => loadFeature("context"), api: ["context"] },
  {
    name: "services",
    load: () => loadFeature("services"),
    api: ["services"],
    requests: ["services/call"],
    notifications: ["services/cancel", "services/event", "services/available"],
  },
  { name: "streams", load: () => loadFeature("streams"), notifications: ["stream/data", "stream/end"] },
  { name: "net", load: () => loadFeature("net"), api: ["net"] },
  { name: "fs", load: () => loadFeature("fs"), api: ["fs"], notifications: ["fs/changed"] },
  { name: "process", load: () => loadFeature("process"), api: ["process"], notifications: ["process/exit"] },
  { name: "env", load: () => loadFeature("env"), api: ["env"] },
  { name: "settings", load: () => loadFeature("settings"), api: ["settings"], notifications: ["settings/changed"] },
  { name: "paths", load: () => loadFeature("paths"), api: ["paths"] },
  // the URL and URLSearchParams globals (web/install.js)
  { name: "url", load: () => loadFeature("url") },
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
