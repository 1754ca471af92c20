// The runtime binds fifteen functions on the global object before this script runs. They are
// taken here, before any plugin code can run, and deleted from the global object, so only the
// prelude can send, mark, arm timers, draw random bytes or load its feature modules. This module must be evaluated first.
const global = globalThis;

function take(name) {
  const fn = global[name];
  if (typeof fn !== "function") throw new TypeError(`the runtime did not bind ${name}`);
  delete global[name];
  return fn;
}

export const send = take("__send");
export const markDirty = take("__mark_dirty");
export const changed = take("__changed");
// newViewId(): the next of the plugin's view ids. The runtime hands them out and sends no view
// id it did not hand out.
export const newViewId = take("__view_id");
export const timerSet = take("__timer_set");
export const timerClear = take("__timer_clear");
export const now = take("__now");
export const utf8Encode = take("__utf8_encode");
export const utf8Decode = take("__utf8_decode");
export const b64Encode = take("__b64_encode");
export const b64Decode = take("__b64_decode");
export const randomBytes = take("__random_bytes");
// feature(name): the namespace of the prelude's module features/<name>.js, loaded at the first ask.
export const feature = take("__feature");
// viewTree(): an empty retained tree held natively; viewDiff(tree, ...) diffs a render against it
// (views/patch.js).
export const viewTree = take("__view_tree");
export const viewDiff = take("__view_diff");

// Our own JSON reader and writer: a plugin that replaces JSON (or its members) cannot change
// what the prelude sends or how it reads the host's messages.
export const stringify = JSON.stringify;
export const parse = JSON.parse;

// Intrinsics the prelude relies on where plugin code could otherwise swap them underneath it.
export const hasOwn = Object.hasOwn;
export const mapSet = Map.prototype.set;
export const freeze = Object.freeze;
const ErrorClass = Error;
export const isError = Error.isError ?? ((value) => value instanceof ErrorClass);
export const fromCharCode = String.fromCharCode;
export const apply = Reflect.apply;
// A service client answers whatever member is read (features/services.js).
export const ProxyClass = Proxy;
