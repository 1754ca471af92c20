// The prelude: the module `quorvalent`. The natives are taken first, before anything else here
// runs; then the web globals and the console are installed and the glue is left for the
// runtime to take.
import "./natives.js";
import { console } from "./log.js";
import { installWebGlobals } from "./web/install.js";
import { glue } from "./glue.js";

installWebGlobals(globalThis);
Object.defineProperty(globalThis, "console", {
  value: console,
  writable: true,
  enumerable: false,
  configurable: true,
});
globalThis.__glue = glue;
