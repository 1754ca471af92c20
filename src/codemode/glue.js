// The code-mode glue. Evaluated in the program's context before the program runs; its value is
// one function, which the driver calls once:
//
//   glue(list, call, logLimit, parsesAsExpression) -> { start, settle, state }
//
//   list                an array of { plugin, name }, one per tool; a tool's number is its index
//   call                the driver's call(id, tool, text): queues one tool call
//   logLimit            the most characters of log lines kept
//   parsesAsExpression  the driver's check whether a text parses as a script (without running it)
//
// It installs the program's `console` and `tools` and keeps the program's outcome, its pending
// calls and its log lines.
//
// The program runs in this same context and may replace anything global: JSON, Promise,
// Object.prototype, Array.prototype, String.prototype ... Everything this glue uses after the
// program started is therefore taken here, before the program runs, and nothing of it is looked
// up on a prototype the program can reach: pending calls live in a null-prototype object, log
// lines as ready JSON text, and the outcome record is written by hand from texts the real
// encoder made. Whatever the program does, state() returns well-formed JSON.
(function (list, call, logLimit, parsesAsExpression) {
  "use strict";
  // The engine hands Error.prepareStackTrace the functions on the stack, the glue's own among
  // them; without the hook a program cannot install one.
  delete Error.prepareStackTrace;

  const global = globalThis;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const PromiseConstructor = Promise;
  const ErrorConstructor = Error;
  const TypeErrorConstructor = TypeError;
  const errorPrototype = Error.prototype;
  const toText = String;
  const apply = Reflect.apply;
  const defineProperty = Object.defineProperty;
  const createObject = Object.create;
  const isPrototypeOf = Object.prototype.isPrototypeOf;
  const trim = String.prototype.trim;
  const indexOf = String.prototype.indexOf;
  const slice = String.prototype.slice;
  const replace = String.prototype.replace;
  const globalEval = eval;

  const STACK_LINES = 6;
  const WAITS_FOREVER = "the program waits for something no tool call will bring (a promise nothing resolves)";

  let logsJson = "";  // the kept lines, each as a JSON string, comma-separated
  let logged = 0;  // characters, an empty line counting as one: no line is free
  let dropped = false;

  const pending = createObject(null);  // call id -> { resolve, reject }
  let pendingCount = 0;
  let nextId = 1;

  let outcome = null;  // { failed, value } or { failed, error }: only the first counts

  function isError(value) {
    try {
      return value !== null && typeof value === "object" && apply(isPrototypeOf, errorPrototype, [value]);
    } catch {
      return false;  // a proxy whose prototype trap throws
    }
  }

  function firstLines(text, count) {
    let end = -1;
    for (let line = 0; line < count; line++) {
      end = apply(indexOf, text, ["\n", end + 1]);
      if (end < 0) return text;
    }
    return apply(slice, text, [0, end]);
  }

  // A string is itself; an error is its name and message, then the top of its stack; anything
  // else its JSON text, or its string form when it has none.
  function describe(value) {
    if (typeof value === "string") return value;
    if (isError(value)) {
      let text = toText(value.name) + ": " + toText(value.message);
      const stack = value.stack;
      if (typeof stack === "string") {
        const trimmed = apply(trim, stack, []);
        if (trimmed !== "") text += "\n" + firstLines(trimmed, STACK_LINES);
      }
      return text;
    }
    let json;
    try {
      json = stringify(value);
    } catch {
      json = undefined;
    }
    return json === undefined ? toText(value) : json;
  }

  // For the outcome, which must be set whatever the program threw.
  function describeForOutcome(value) {
    try {
      return describe(value);
    } catch {
      return "the program failed with a value that cannot be described";
    }
  }

  function settleOutcome(next) {
    if (outcome === null) outcome = next;
  }

  function logger(prefix) {
    return function (...values) {
      let line = prefix;
      for (let i = 0; i < values.length; i++) line += (i === 0 ? "" : " ") + describe(values[i]);
      const counted = line.length === 0 ? 1 : line.length;
      if (logged + counted > logLimit) {
        dropped = true;
        return;
      }
      logsJson += (logsJson === "" ? "" : ",") + stringify(line);
      logged += counted;
    };
  }

  global.console = {
    log: logger(""),
    info: logger(""),
    debug: logger(""),
    warn: logger("warning: "),
    error: logger("error: "),
  };

  function encoderMessage(thrown) {
    try {
      return isError(thrown) ? toText(thrown.message) : toText(thrown);
    } catch {
      return "the encoder failed";
    }
  }

  function toolFunction(pluginName, toolName, number) {
    return function (input) {
      let text;
      try {
        text = input === undefined ? "{}" : stringify(input);
      } catch (thrown) {
        const error = new TypeErrorConstructor(
            "the input of tools." + pluginName + "." + toolName + " is not JSON: " + encoderMessage(thrown));
        return new PromiseConstructor(function (resolve, reject) { reject(error); });
      }
      if (text === undefined) text = "null";
      const id = nextId++;
      return new PromiseConstructor(function (resolve, reject) {
        pending[id] = { resolve, reject };
        pendingCount++;
        try {
          call(id, number, text);
        } catch (refused) {
          // The driver refuses a call it cannot send (an input too large for a frame); the
          // promise rejects with its error.
          delete pending[id];
          pendingCount--;
          throw refused;
        }
      });
    };
  }

  function identifierForm(name) {
    return apply(replace, name, [/[^A-Za-z0-9_$]/gu, "_"]);
  }

  function enter(object, key, value) {
    defineProperty(object, key, { value, writable: true, enumerable: true, configurable: true });
  }

  const tools = {};
  for (let number = 0; number < list.length; number++) {
    const pluginName = toText(list[number].plugin);
    const toolName = toText(list[number].name);
    const fn = toolFunction(pluginName, toolName, number);
    for (const pluginKey of [pluginName, identifierForm(pluginName)]) {
      if (!Object.prototype.hasOwnProperty.call(tools, pluginKey)) enter(tools, pluginKey, {});
      for (const toolKey of [toolName, identifierForm(toolName)]) enter(tools[pluginKey], toolKey, fn);
    }
  }
  global.tools = tools;

  async function awaitOutcome(value) {
    try {
      settleOutcome({ failed: false, value: await value });
    } catch (thrown) {
      settleOutcome({ failed: true, error: describeForOutcome(thrown) });
    }
  }

  function start(code) {
    let value;
    try {
      // The code is one expression if it parses as one; otherwise it is the body of an async
      // function, where await and return work. The closing parenthesis or brace stands on a
      // line of its own, so a trailing line comment cannot swallow it.
      const expression = "(\n" + code + "\n)";
      if (parsesAsExpression(expression)) {
        value = globalEval(expression);
      } else {
        value = globalEval("(async () => {\n" + code + "\n})")();
      }
      if (typeof value === "function") value = value(tools);
    } catch (thrown) {
      settleOutcome({ failed: true, error: describeForOutcome(thrown) });
      return;
    }
    awaitOutcome(value);
  }

  function settle(id, ok, text) {
    const entry = pending[id];
    if (entry === undefined) return;
    delete pending[id];
    pendingCount--;
    if (ok) {
      entry.resolve(parse(text));
    } else {
      entry.reject(new ErrorConstructor(text));
    }
  }

  function encodeValue(value) {
    if (value === undefined) return "null";
    let text;
    try {
      text = stringify(value);
    } catch {
      return stringify(toText(value));
    }
    return text === undefined ? "null" : text;
  }

  function state() {
    if (outcome === null && pendingCount > 0) return "";
    let value = "null";
    let error = "null";
    if (outcome === null) {
      error = stringify(WAITS_FOREVER);
    } else if (outcome.failed) {
      error = stringify(outcome.error);
    } else {
      value = encodeValue(outcome.value);
    }
    return '{"value":' + value + ',"error":' + error + ',"logs":[' + logsJson + '],"dropped":' +
        (dropped ? "true" : "false") + "}";
  }

  return { start, settle, state };
})
