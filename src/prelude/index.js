// The prelude: the module `quorvalent`. The natives are taken first, before anything else here
// runs; then the web globals and the console are installed and the glue is left for the
// runtime to take.
import "./natives.js";
import { console } from "./log.js";
import { installWebGlobals } from "./web/install.js";
import { glue } from "./glue.js";

// The engine hands Error.prepareStackTrace the functions on the stack; while plugin code runs,
// those include the glue's and the prelude's own. Without the hook a plugin cannot install one.
delete Error.prepareStackTrace;

installWebGlobals(globalThis);
Object.defineProperty(globalThis, "console", {
  value: console,
  writable: true,
  enumerable: false,
  configurable: true,
});
globalThis.__glue = glue;

export { ui, html } from "./views/ui.js";
export { h } from "./views/elements.js";
