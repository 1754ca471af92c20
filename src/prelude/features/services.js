// Services between plugins: the services this plugin provides, its clients of the services of
// others, and the provider calls it is answering. The host is the broker: it checks access and
// validates params before a call reaches the provider, and tells consumers when a service comes
// and goes.
import { hasOwn, isError, ProxyClass } from "../natives.js";
import { notify, outgoing, cancel, request } from "../rpc.js";
import { report, watch } from "../log.js";
import { fatal } from "../fatal.js";
import { AbortController } from "../web/abort.js";

const NO_SUCH_METHOD = -32601;

const objectPrototype = Object.prototype;
const objectKeys = Object.keys;

function isObject(value) {
  return value !== null && typeof value === "object";
}

// The default factory of declared errors: thrown by a method, it answers the call with the
// services error code and the tag and fields as data. A field named `_tag` replaces the tag.
function declaredError(tag, fields) {
  const error = new Error(String(tag));
  error.serviceError = { _tag: tag, ...fields };
  return error;
}

// ---- the provider's side

function provide(state, def, impl) {
  if (!isObject(def) || typeof def.name !== "string" || !isObject(impl)) {
    throw new TypeError("provide takes a definition and its implementation object");
  }
  if (typeof def.error !== "function" && Object.isExtensible(def)) def.error = declaredError;
  const error = typeof def.error === "function" ? def.error : declaredError;
  const name = def.name;
  const entry = { def, impl };
  state.provided.set(name, entry);
  const json = isObject(def.json) ? def.json : {};
  const params = {
    __proto__: null,
    name,
    version: def.version,
    access: def.access === undefined || def.access === null ? "any" : def.access,
    methods: json.methods === undefined || json.methods === null ? {} : json.methods,
    events: json.events === undefined || json.events === null ? {} : json.events,
  };
  return request("host/services.provide", params).then(() => ({
    error,
    // A payload that is not JSON (a BigInt, a cycle) throws here, and nothing is sent.
    emit(event, payload) {
      notify("host/services.emit", { __proto__: null, name, event, payload: payload === undefined ? null : payload });
    },
    // Only this very registration: a later provide of the same name stays.
    remove() {
      if (state.provided.get(name) === entry) state.provided.delete(name);
    },
  }));
}

// The method a call names, or undefined. Members every object inherits (toString, constructor
// ...) are not methods of a service.
function methodOf(impl, method) {
  if (typeof method !== "string") return undefined;
  const fn = impl[method];
  if (typeof fn !== "function") return undefined;
  if (method in objectPrototype && fn === objectPrototype[method]) return undefined;
  return fn;
}

// Whether the method's contract declares an error of this tag.
function declaresTag(def, method, tag) {
  const json = isObject(def.json) && isObject(def.json.methods) ? def.json.methods : undefined;
  const entry = json !== undefined && hasOwn(json, method) ? json[method] : undefined;
  const errors = isObject(entry) && Array.isArray(entry.errors) ? entry.errors : [];
  for (let i = 0; i < errors.length; i++) {
    const properties = isObject(errors[i]) ? errors[i].properties : undefined;
    const schema = isObject(properties) && isObject(properties._tag) ? properties._tag : undefined;
    if (schema === undefined) continue;
    if (schema.const === tag) return true;
    if (Array.isArray(schema.enum) && schema.enum.includes(tag)) return true;
  }
  return false;
}

// A failure of a provider's method as the answer carries it. A declared error made by the
// contracts module is a plain object of `_tag` and its fields: one whose tag the method declares
// answers as the error its factory would have made.
function providerFailure(def, method, thrown) {
  if (fatal(thrown)) return thrown;
  if (
    isObject(thrown) &&
    !hasOwn(thrown, "serviceError") &&
    typeof thrown._tag === "string" &&
    !isError(thrown) &&
    declaresTag(def, method, thrown._tag)
  ) {
    const data = {};
    const keys = objectKeys(thrown);
    for (let i = 0; i < keys.length; i++) data[keys[i]] = thrown[keys[i]];
    const error = new Error(typeof thrown.message === "string" ? thrown.message : thrown._tag);
    error.serviceError = data;
    return error;
  }
  return thrown;
}

// "services/call": runs the provider's method with the caller and a signal that "services/cancel"
// aborts. The answer goes out when the method ends, even after a cancel.
function answerCall(state, params, id) {
  const name = params.name;
  const method = params.method;
  const entry = typeof name === "string" ? state.provided.get(name) : undefined;
  const fn = entry === undefined ? undefined : methodOf(entry.impl, method);
  if (fn === undefined) {
    const error = new Error(`the service ${name} does not answer ${method}`);
    error.rpcCode = NO_SUCH_METHOD;
    throw error;
  }
  const controller = new AbortController();
  state.calls.set(id, controller);
  const done = () => {
    if (state.calls.get(id) === controller) state.calls.delete(id);
  };
  const args = params.params === undefined || params.params === null ? {} : params.params;
  const caller = isObject(params.caller) ? params.caller : {};
  let result;
  try {
    result = fn(args, { caller, signal: controller.signal });
  } catch (error) {
    done();
    throw providerFailure(entry.def, method, error);
  }
  return Promise.resolve(result).then(
    (value) => {
      done();
      return value;
    },
    (error) => {
      done();
      throw providerFailure(entry.def, method, error);
    },
  );
}

function cancelCall(state, params) {
  const controller = state.calls.get(params.id);
  if (controller !== undefined) controller.abort();
}

// ---- the consumer's side

function clientRecord(state, name) {
  let record = state.clients.get(name);
  if (record === undefined) {
    record = { available: false, version: null, handlers: new Set(), events: new Map(), cleanups: new Map() };
    state.clients.set(name, record);
  }
  return record;
}

function givenUp(name, method) {
  return new Error(`the call of ${name}.${method} was given up`);
}

// One call through the host; the signal gives it up while it is out.
function serviceCall(name, method, params, options) {
  const signal = isObject(options) ? options.signal : undefined;
  if (isObject(signal) && signal.aborted) return Promise.reject(new Error("aborted"));
  const call = outgoing("host/services.call", {
    __proto__: null,
    name,
    method,
    params: params === undefined || params === null ? {} : params,
  });
  if (!isObject(signal)) return call.promise.then(undefined, tagged);
  const onAbort = () => cancel(call.id, givenUp(name, method));
  signal.addEventListener("abort", onAbort);
  const done = () => signal.removeEventListener("abort", onAbort);
  return call.promise.then(
    (value) => {
      done();
      return value;
    },
    (error) => {
      done();
      return tagged(error);
    },
  );
}

// A service failure names its tag in `name` and `tag`; the contract's types name it `_tag`, so
// the consumer's error carries it there too.
function tagged(error) {
  if (isObject(error) && typeof error.tag === "string" && !hasOwn(error, "_tag")) error._tag = error.tag;
  throw error;
}

function outcome(promise) {
  return promise.then(
    (value) => ({ ok: true, value }),
    (error) => {
      if (fatal(error)) throw error;
      return { ok: false, error };
    },
  );
}

function caller(name, method) {
  const call = (params, options) => serviceCall(name, method, params, options);
  call.result = (params, options) => outcome(serviceCall(name, method, params, options));
  return call;
}

// Each `on` is its own subscription: its remover unsubscribes once, and only while it holds.
function subscribe(state, name, event, fn) {
  const record = clientRecord(state, name);
  let listeners = record.events.get(event);
  if (listeners === undefined) {
    listeners = new Set();
    record.events.set(event, listeners);
  }
  const listener = { fn };
  listeners.add(listener);
  notify("host/services.subscribe", { __proto__: null, name, event });
  return () => {
    const current = record.events.get(event);
    if (current === undefined || !current.delete(listener)) return;
    if (current.size === 0) record.events.delete(event);
    notify("host/services.unsubscribe", { __proto__: null, name, event });
  };
}

// A client reads every string member as a method of the service, except "on"; the contract's
// method names need not be known here.
function client(state, name) {
  clientRecord(state, name);
  const callers = new Map();
  const on = (event, fn) => subscribe(state, name, event, fn);
  return new ProxyClass(
    { __proto__: null },
    {
      get(_target, property) {
        if (typeof property !== "string") return undefined;
        if (property === "on") return on;
        let fn = callers.get(property);
        if (fn === undefined) {
          fn = caller(name, property);
          callers.set(property, fn);
        }
        return fn;
      },
    },
  );
}

// Runs one `when` handler with a fresh client; a returned function is its cleanup, run when the
// service goes or comes again.
function runHandler(state, name, record, fn) {
  let result;
  try {
    result = fn(client(state, name));
  } catch (error) {
    report(`a handler of ${name}`, error);
    return;
  }
  if (typeof result === "function") record.cleanups.set(fn, result);
  else watch(`a handler of ${name}`, result);
}

function runCleanup(name, cleanup) {
  try {
    cleanup();
  } catch (error) {
    report(`a cleanup of ${name}`, error);
  }
}

function availability(state, params) {
  const name = params.name;
  if (typeof name !== "string") return;
  const record = clientRecord(state, name);
  record.available = Boolean(params.available);
  record.version = params.version === undefined ? null : params.version;
  const cleanups = [...record.cleanups.values()];
  record.cleanups.clear();
  for (let i = 0; i < cleanups.length; i++) runCleanup(name, cleanups[i]);
  if (!record.available) return;
  const handlers = [...record.handlers];
  for (let i = 0; i < handlers.length; i++) runHandler(state, name, record, handlers[i]);
}

function when(state, name, fn) {
  const record = clientRecord(state, name);
  record.handlers.add(fn);
  if (record.available) {
    const previous = record.cleanups.get(fn);
    if (previous !== undefined) {
      record.cleanups.delete(fn);
      runCleanup(name, previous);
    }
    runHandler(state, name, record, fn);
  }
  return () => {
    record.handlers.delete(fn);
  };
}

function serviceEvent(state, params) {
  const record = state.clients.get(params.name);
  const listeners = record === undefined ? undefined : record.events.get(params.event);
  if (listeners === undefined) return;
  const snapshot = [...listeners];
  for (let i = 0; i < snapshot.length; i++) {
    const fn = snapshot[i].fn;
    try {
      watch("a service listener", fn(params.payload));
    } catch (error) {
      report("a service listener", error);
    }
  }
}

function servicesApi(state) {
  return {
    provide: (def, impl) => provide(state, def, impl),
    get: (name) => client(state, name),
    available: (name) => {
      const record = state.clients.get(name);
      return record !== undefined && record.available;
    },
    when: (name, fn) => when(state, name, fn),
  };
}

export default {
  name: "services",
  state: () => ({ provided: new Map(), clients: new Map(), calls: new Map() }),
  api: { services: servicesApi },
  requests: { "services/call": answerCall },
  notifications: {
    "services/cancel": cancelCall,
    "services/event": serviceEvent,
    "services/available": availability,
  },
};
