// The walk over the feature table. A feature's module is loaded, and its state made, the first
// time something needs it: a plugin reading its api member, a host request or notification
// routed to it. Until then a feature costs the plugin nothing but its row, and the glue treats
// it as empty (nothing to list, nothing to clear).
import { FEATURES } from "./table.js";

const rowsByName = new Map();
const requestRows = new Map();
const notificationRows = new Map();
const kindRows = new Map();
const memberRows = new Map();
const prefixRows = [];

for (let i = 0; i < FEATURES.length; i++) {
  const row = FEATURES[i];
  rowsByName.set(row.name, row);
  for (const method of row.requests ?? []) requestRows.set(method, row);
  for (const method of row.notifications ?? []) notificationRows.set(method, row);
  for (const kind of row.kinds ?? []) kindRows.set(kind, row);
  for (const member of row.api ?? []) memberRows.set(member, row);
  for (const prefix of row.prefixes ?? []) prefixRows.push([prefix, row]);
}

// name -> { feature, state } for every feature touched since it was last unloaded
const touched = new Map();
// name -> feature module, once loaded
const modules = new Map();

function moduleOf(row) {
  let feature = modules.get(row.name);
  if (feature === undefined) {
    feature = row.load();
    modules.set(row.name, feature);
  }
  return feature;
}

function entryOf(row) {
  let entry = touched.get(row.name);
  if (entry === undefined) {
    const feature = moduleOf(row);
    entry = { feature, state: typeof feature.state === "function" ? feature.state() : {} };
    touched.set(row.name, entry);
  }
  return entry;
}

// The state of a feature, made now if it was not yet.
export function stateOf(name) {
  const row = rowsByName.get(name);
  if (row === undefined) throw new TypeError(`no feature ${name}`);
  return entryOf(row).state;
}

// The state of a feature that was touched, else undefined: for a look that must not wake it.
export function stateIfTouched(name) {
  const entry = touched.get(name);
  return entry === undefined ? undefined : entry.state;
}

// The handler of a host request a feature answers, bound to its state; undefined when no
// feature answers the method.
export function requestHandler(method) {
  let row = requestRows.get(method);
  if (row !== undefined) {
    const { feature, state } = entryOf(row);
    const handler = feature.requests[method];
    return (params, id) => handler(state, params, id);
  }
  for (let i = 0; i < prefixRows.length; i++) {
    const [prefix, prefixRow] = prefixRows[i];
    if (!method.startsWith(prefix)) continue;
    row = prefixRow;
    const { feature, state } = entryOf(row);
    const handler = feature.prefixes[prefix];
    const rest = method.slice(prefix.length);
    return (params, id) => handler(state, rest, params, id);
  }
  return undefined;
}

export function notificationHandler(method) {
  const row = notificationRows.get(method);
  if (row === undefined) return undefined;
  const { feature, state } = entryOf(row);
  const handler = feature.notifications[method];
  return (params) => handler(state, params);
}

// A registry kind's list: undefined when no feature lists it; empty when its feature was never
// touched, since nothing can have been registered.
export function listOf(kind) {
  const row = kindRows.get(kind);
  if (row === undefined) return undefined;
  const entry = touched.get(row.name);
  return entry === undefined ? [] : entry.feature.lists[kind](entry.state);
}

// Whether a feature gives the api object this member.
export function isFeatureMember(member) {
  return memberRows.has(member);
}

// Defines an api member a feature gives: made on first read, then kept on the object as a
// plain value in the same place among the members.
export function defineFeatureMember(api, member) {
  const row = memberRows.get(member);
  Object.defineProperty(api, member, {
    get() {
      const { feature, state } = entryOf(row);
      const value = feature.api[member](state, api);
      Object.defineProperty(api, member, { value, writable: true, enumerable: true, configurable: true });
      return value;
    },
    set(value) {
      Object.defineProperty(api, member, { value, writable: true, enumerable: true, configurable: true });
    },
    enumerable: true,
    configurable: true,
  });
}

// The unload of every touched feature, in table order. A feature without an unload of its own
// is forgotten whole; the next touch makes its state afresh.
export function unloadFeatures(info) {
  for (let i = 0; i < FEATURES.length; i++) {
    const name = FEATURES[i].name;
    const entry = touched.get(name);
    if (entry === undefined) continue;
    if (typeof entry.feature.unload === "function") entry.feature.unload(entry.state, info);
    else touched.delete(name);
  }
}
