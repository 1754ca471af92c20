// The JSON-RPC client: notifications and requests to the host, their answers, and the answers
// the prelude gives to the host's requests.
//
// Every envelope is a null-prototype object, so no member a plugin adds to Object.prototype
// (a `toJSON`, say) can change what leaves the runtime; the text always goes through our own
// JSON writer.
import { send, stringify, hasOwn } from "./natives.js";
import { registry, self } from "./state.js";
import { stateOf } from "./features/runtime.js";
import { fatal } from "./fatal.js";

const objectKeys = Object.keys;
const finite = Number.isFinite;

function paramsOrEmpty(params) {
  return params === undefined || params === null ? {} : params;
}

export function notify(method, params) {
  send(stringify({ __proto__: null, jsonrpc: "2.0", method, params: paramsOrEmpty(params) }));
}

// Sends a request and exposes its id, for callers that cancel it themselves.
export function outgoing(method, params) {
  const id = registry.nextRpc++;
  let settle;
  const promise = new Promise((resolve, reject) => {
    settle = { resolve, reject };
  });
  registry.pendingHost.set(id, settle);
  let text;
  try {
    text = stringify({ __proto__: null, jsonrpc: "2.0", id, method, params: paramsOrEmpty(params) });
    send(text);
  } catch (error) {
    // Params that cannot be written as JSON, or a message too large to send: nothing was sent,
    // so nothing is out either, and a later reload need not wait for an answer that never comes.
    if (fatal(error)) throw error;
    registry.pendingHost.delete(id);
    settle.reject(error);
    return { id, promise };
  }
  return { id, promise };
}

// As `outgoing`, with the params already written as JSON text: for a large payload whose text
// needs no escaping (base64), which the JSON writer would otherwise copy one character at a time.
export function outgoingText(method, paramsText) {
  const id = registry.nextRpc++;
  let settle;
  const promise = new Promise((resolve, reject) => {
    settle = { resolve, reject };
  });
  registry.pendingHost.set(id, settle);
  send(`{"jsonrpc":"2.0","id":${id},"method":${stringify(method)},"params":${paramsText}}`);
  return { id, promise };
}

export function request(method, params, options) {
  const signal = options === undefined || options === null ? undefined : options.signal;
  if (signal !== undefined && signal !== null && signal.aborted) {
    return Promise.reject(signal.reason);
  }
  const call = outgoing(method, params);
  if (signal === undefined || signal === null) return call.promise;
  const onAbort = () => cancel(call.id, signal.reason);
  signal.addEventListener("abort", onAbort);
  const done = () => signal.removeEventListener("abort", onAbort);
  return call.promise.then(
    (value) => {
      done();
      return value;
    },
    (error) => {
      done();
      throw error;
    },
  );
}

// Gives up a request still out: the host is told, and a late answer is dropped.
export function cancel(id, reason) {
  const entry = registry.pendingHost.get(id);
  if (entry === undefined) return;
  registry.pendingHost.delete(id);
  registry.cancelled.add(id);
  notify("host/cancel", { __proto__: null, id });
  entry.reject(reason);
}

// The plugin-visible form of a host error.
export function callError(data) {
  let code, message, permission, scope, tag;
  const fields = [];
  const keys = objectKeys(data);
  for (let i = 0; i < keys.length; i++) {
    const key = keys[i];
    const value = data[key];
    if (key === "code") code = value;
    else if (key === "message") message = value;
    else if (key === "permission") permission = value;
    else if (key === "scope") scope = value;
    else if (key === "_tag") tag = value;
    else fields.push(key, value);
  }
  const error = new Error(message === undefined || message === null ? "" : message);
  if (tag !== undefined) {
    error.name = String(tag);
    error.tag = String(tag);
    for (let i = 0; i < fields.length; i += 2) error[fields[i]] = fields[i + 1];
    return error;
  }
  error.name = code === "PermissionNotGranted" || code === "NeedsReview" ? code : "Error";
  if (permission !== undefined) error.permission = permission;
  if (scope !== undefined) error.scope = scope;
  return error;
}

function errorOfAnswer(answerError) {
  const data = isObject(answerError) && hasOwn(answerError, "data") ? answerError.data : undefined;
  const answerMessage = isObject(answerError) ? answerError.message : undefined;
  let built;
  if (isObject(data) && hasOwn(data, "_tag")) {
    const all = { ...data };
    if (!hasOwn(data, "message")) all.message = answerMessage;
    built = callError(all);
  } else if (isObject(data) && hasOwn(data, "code")) {
    built = callError(data);
  } else {
    built = callError({ code: "Error", message: answerMessage });
  }
  const code = isObject(answerError) ? answerError.code : undefined;
  if (typeof code === "number" && !hasOwn(built, "code")) built.code = code;
  return built;
}

function isObject(value) {
  return value !== null && typeof value === "object";
}

// Settles the call an answer from the host belongs to.
export function settleAnswer(message) {
  const id = hasOwn(message, "id") ? message.id : undefined;
  const entry = registry.pendingHost.get(id);
  if (entry === undefined) {
    if (registry.cancelled.delete(id)) {
      const result = hasOwn(message, "result") ? message.result : undefined;
      const stream = isObject(result) && hasOwn(result, "stream") ? result.stream : undefined;
      // The call had opened a stream nobody will read now: it is closed, and data still in
      // flight for it is dropped.
      if (typeof stream === "string") stateOf("streams").streams.giveUp(stream);
    }
    return;
  }
  registry.pendingHost.delete(id);
  const error = hasOwn(message, "error") ? message.error : undefined;
  if (error) {
    entry.reject(errorOfAnswer(error));
  } else {
    entry.resolve(hasOwn(message, "result") ? message.result : null);
  }
}

// Grant checks: a broker call fails at once, without asking the host, when the plugin lacks
// the permission. The host checks every call again regardless.
export function has(permission) {
  return self.permissions.has(permission);
}

export function refusal(permission) {
  return callError({
    code: "PermissionNotGranted",
    message: `PermissionNotGranted: ${self.plugin} has no grant for ${permission}`,
    permission,
  });
}

export function needing(permission, work) {
  return has(permission) ? work() : Promise.reject(refusal(permission));
}

// Values whose JSON text never asks a toJSON.
function plain(value) {
  const type = typeof value;
  return value === null || type === "string" || type === "number" || type === "boolean";
}

// Answers to the host's requests. The envelope is written around the result's own text, so an
// answer costs one walk of the JSON writer, not two (the envelope's fixed cost was about half
// of a small answer's). A result whose text depends on being a member (its toJSON is given the
// member's name) or that has none (a function: the member is left out), and an id that is not a
// plain number or string, go through the whole envelope.
export function respond(id, result) {
  const value = result === undefined ? null : result;
  const idText = typeof id === "string" ? stringify(id) : finite(id) ? "" + id : undefined;
  if (idText !== undefined && (plain(value) || value.toJSON === undefined)) {
    const text = stringify(value);
    if (text !== undefined) {
      send(`{"jsonrpc":"2.0","id":${idText},"result":${text}}`);
      return;
    }
  }
  send(stringify({ __proto__: null, jsonrpc: "2.0", id, result: value }));
}

export function respondError(id, code, message) {
  send(
    stringify({
      __proto__: null,
      jsonrpc: "2.0",
      id,
      error: { __proto__: null, code, message: String(message) },
    }),
  );
}

export function respondErrorData(id, code, message, data) {
  send(
    stringify({
      __proto__: null,
      jsonrpc: "2.0",
      id,
      error: { __proto__: null, code, message: String(message), data },
    }),
  );
}
