// Logging: every line goes to the host as one "host/log" notification.
import { stringify, isError, apply } from "./natives.js";
import { notify } from "./rpc.js";
import { fatal } from "./fatal.js";

const objectToString = Object.prototype.toString;
const toStringOf = Function.prototype.call.bind(objectToString);

function asString(value) {
  try {
    return String(value);
  } catch (error) {
    if (fatal(error)) throw error;
    return toStringOf(value);
  }
}

// One value as log text.
export function describe(value) {
  if (typeof value === "string") return value;
  if (isError(value)) {
    const head = `${value.name}: ${value.message}`;
    const stack = value.stack;
    return typeof stack === "string" && stack !== "" ? `${head}\n${stack}` : head;
  }
  let text;
  try {
    text = stringify(value);
  } catch (error) {
    if (fatal(error)) throw error;
  }
  return typeof text === "string" ? text : asString(value);
}

export function log(level, values) {
  let message = "";
  for (let i = 0; i < values.length; i++) {
    if (i > 0) message += " ";
    message += describe(values[i]);
  }
  notify("host/log", { __proto__: null, level, message });
}

// A failure of plugin code inside a callback the prelude runs: logged, and the plugin goes on.
export function report(what, error) {
  if (fatal(error)) throw error;
  log("error", [`${what} failed: ${describe(error)}`]);
}

// Calls fn with the arguments and reports a throw under the subject; a returned promise is
// not watched.
export function callReporting(what, fn, args) {
  try {
    return apply(fn, undefined, args);
  } catch (error) {
    report(what, error);
  }
}

// Calls fn with the arguments and reports a throw or a rejection under the subject.
export function guarded(what, fn, args) {
  let result;
  try {
    result = apply(fn, undefined, args);
  } catch (error) {
    report(what, error);
    return;
  }
  watch(what, result);
}

// Reports the rejection of a promise-like result under the subject.
export function watch(what, result) {
  if (result !== null && (typeof result === "object" || typeof result === "function")) {
    let then;
    try {
      then = result.then;
    } catch (error) {
      report(what, error);
      return;
    }
    if (typeof then === "function") {
      Promise.resolve(result).then(undefined, (error) => report(what, error));
    }
  }
}

function logger(level) {
  return (...values) => log(level, values);
}

export const console = {
  log: logger("info"),
  info: logger("info"),
  warn: logger("warn"),
  error: logger("error"),
  debug: logger("debug"),
};
