// The prelude's features, one row each. A row says what the core must know before the feature's
// module is loaded: its api members, the host requests and notifications it answers (by method,
// or by a method prefix), and the registry kinds it lists. Everything else lives in the module,
// which exports one object with the same members keyed by name: `state()` makes the feature's
// state at first touch, `unload(state, info)` takes down what the old code registered (without
// one, the state is dropped), `api` builds each api member from the state, `requests`,
// `prefixes` and `notifications` handle the host's messages, and `lists` gives each registry kind.
//
// Adding a feature is its module and its row.
import tools from "./tools.js";
import subagents from "./subagents.js";
import hooks from "./hooks.js";
import agents from "./agents.js";
import commands from "./commands.js";
import slash from "./slash.js";
import toolRenderers from "./tool_renderers.js";
import mentions from "./mentions.js";
import palette from "./palette.js";
import services from "./services.js";
import streams from "./streams.js";
import net from "./net.js";
import fs from "./fs.js";
import process from "./process.js";
import env from "./env.js";
import settings from "./settings.js";
import paths from "./paths.js";

export const FEATURES = [
  { name: "tools", load: () => tools, requests: ["tools/list"] },
  { name: "subagents", load: () => subagents },
  {
    name: "hooks",
    load: () => hooks,
    requests: ["hook/tool_approval"],
    notifications: ["hook/after_turn", "hook/tool_call"],
  },
  { name: "agents", load: () => agents, requests: ["agents/list"], prefixes: ["agent/"] },
  { name: "commands", load: () => commands, kinds: ["commands"] },
  { name: "slash", load: () => slash, kinds: ["slash"] },
  { name: "tool_renderers", load: () => toolRenderers, kinds: ["tool_renderers"] },
  { name: "mentions", load: () => mentions, kinds: ["mentions"] },
  { name: "palette", load: () => palette, kinds: ["palette"] },
  { name: "services", load: () => services },
  { name: "streams", load: () => streams, notifications: ["stream/data", "stream/end"] },
  { name: "net", load: () => net, api: ["net"] },
  { name: "fs", load: () => fs, api: ["fs"], notifications: ["fs/changed"] },
  { name: "process", load: () => process, api: ["process"], notifications: ["process/exit"] },
  { name: "env", load: () => env, api: ["env"] },
  { name: "settings", load: () => settings, api: ["settings"], notifications: ["settings/changed"] },
  { name: "paths", load: () => paths, api: ["paths"] },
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
