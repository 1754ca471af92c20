// Retained trees and patches: each render of a view is diffed against what the kernel holds,
// in one pass over the render's own objects, into the operations of one `ui/patch`. The diff
// runs natively (`viewDiff`); the JavaScript diff below makes the same text, byte for byte, and
// is what the tests hold the native one to.
import { stringify, hasOwn, viewTree, viewDiff, mapSet } from "../natives.js";
import { CHILDREN, flatten, keyOf, layoutDiv, needsFlattening } from "./elements.js";
import { LIMITS, LimitError } from "./limits.js";

const keysOf = Object.keys;
const createObject = Object.create;
const isArray = Array.isArray;

// Nodes without children share this list; nobody changes it.
export const NO_CHILDREN = [];

// The `seq` of the last view event dispatched, for the whole plugin; never reset.
export const lastEvent = { seq: 0 };

// Which diff new retained trees are made for; a tree is always diffed by the one that made it.
const diffs = { native: true };

// For the tests that compare the two diffs.
export function useNativeDiff(native) {
  diffs.native = native;
}

export function newRetained() {
  if (diffs.native) return { tree: viewTree(), handlers: new Map() };
  return { root: null, nextId: 1, handlers: new Map() };
}

function isObject(value) {
  return value !== null && typeof value === "object";
}

function missingType(plugin) {
  return { type: "empty", text: `${plugin}: a node without a type` };
}

// Every child, and the root, as an element.
export function asElement(child, plugin) {
  if (isObject(child) && typeof child.type === "string") {
    const type = child.type;
    if (type === "column" || type === "row") return layoutDiv(type, child, child.children);
    return child;
  }
  if (typeof child === "string") return { type: "text", text: child };
  if (typeof child === "number") return { type: "text", text: String(child) };
  return missingType(plugin);
}

// An element's children, from the value of its type's children prop; a clean array is not
// copied.
export function childList(value) {
  if (value === undefined || value === null) return NO_CHILDREN;
  if (!isArray(value)) return flatten(value);
  return needsFlattening(value) ? flatten(value) : value;
}

// A prop value as the kernel gets it: handlers recorded and replaced by true. An object or
// array is copied only when a handler is inside it.
function wire(context, id, value, path) {
  if (typeof value === "function") {
    context.handlers.set(`${id}:${path}`, value);
    return true;
  }
  if (value === null || typeof value !== "object") return value;
  if (Array.isArray(value)) {
    let copy = null;
    for (let i = 0; i < value.length; i++) {
      const entry = value[i];
      const wired = wire(context, id, entry, `${path}.${i}`);
      if (copy === null && wired !== entry) copy = value.slice(0, i);
      if (copy !== null) copy.push(wired);
    }
    return copy === null ? value : copy;
  }
  const keys = keysOf(value);
  let copy = null;
  for (let i = 0; i < keys.length; i++) {
    const name = keys[i];
    const entry = value[name];
    const wired = wire(context, id, entry, `${path}.${name}`);
    if (copy === null && wired !== entry) {
      copy = {};
      for (let j = 0; j < i; j++) copy[keys[j]] = value[keys[j]];
    }
    if (copy !== null) copy[name] = wired;
  }
  return copy === null ? value : copy;
}

// Checks the counts once the node is counted; `update` and `updateText` call it only for a
// canvas or a node count past the limit.
function counted(context, type, element) {
  if (context.nodes > LIMITS.nodes) {
    throw new LimitError(`a view may draw at most ${LIMITS.nodes} nodes`);
  }
  if (type === "canvas" && Array.isArray(element.commands)) {
    context.commands += element.commands.length;
    if (context.commands > LIMITS.canvasCommands) {
      throw new LimitError(`a view may hold at most ${LIMITS.canvasCommands} canvas commands`);
    }
  }
}

// A new node for the element and its subtree, announced top-down.
function create(context, element) {
  const id = context.retained.nextId++;
  const type = element.type;
  const childrenProp = CHILDREN[type];
  const props = createObject(null);
  const sigs = createObject(null);
  let n = 0;
  const keys = keysOf(element);
  for (let i = 0; i < keys.length; i++) {
    const name = keys[i];
    if (name === "type" || name === "key" || name === childrenProp) continue;
    const value = element[name];
    if (value === undefined || value === null) continue;
    if (typeof value === "function") {
      context.handlers.set(`${id}:${name}`, value);
      props[name] = true;
    } else if (typeof value === "object") {
      const wired = wire(context, id, value, name);
      props[name] = wired;
      sigs[name] = stringify(wired);
    } else {
      props[name] = value;
    }
    n++;
  }
  context.nodes++;
  counted(context, type, element);
  context.ops.push({ op: "create", id, type, props });
  // The key as `keyOf` makes it; `idKey` keeps the string id a key was made from, so that
  // `sameInPlace` can compare it without making the key again.
  let key;
  let idKey;
  const ownKey = element.key;
  if (ownKey !== undefined && ownKey !== null) {
    key = typeof ownKey === "string" ? ownKey : String(ownKey);
  } else if (typeof element.id === "string") {
    idKey = element.id;
    key = "#" + idKey;
  }
  const record = { id, type, key, idKey, props, sigs, n, children: NO_CHILDREN };
  if (childrenProp !== undefined) {
    const list = childList(element[childrenProp]);
    if (list.length > 0) {
      const children = new Array(list.length);
      for (let i = 0; i < list.length; i++) {
        const child = create(context, asElement(list[i], context.plugin));
        children[i] = child;
        context.ops.push({ op: "insert", parent: id, id: child.id });
      }
      record.children = children;
    }
  }
  return record;
}

// Brings a node of the same type and key up to the element: its own "setText" or
// "setProps" first, then its children.
function update(context, record, element) {
  const id = record.id;
  const type = record.type;
  const childrenProp = CHILDREN[type];
  const props = record.props;
  const sigs = record.sigs;
  let changed = null;
  let changes = 0;
  let lastChanged = "";
  let added = false;
  let seen = 0;
  const keys = keysOf(element);
  // `type` comes first in the elements that `h` and `ui` make, and is never a prop.
  for (let i = keys[0] === "type" ? 1 : 0; i < keys.length; i++) {
    const name = keys[i];
    const value = element[name];
    if (value === undefined || value === null) continue;
    // The held props never hold `type`, `key`, the children prop, null or undefined, and an
    // object is compared by its text: a primitive that is the held value is unchanged.
    const held = props[name];
    if (held === value && typeof value !== "object") {
      seen++;
      continue;
    }
    if (name === "type" || name === "key" || name === childrenProp) continue;
    seen++;
    let stored;
    if (typeof value === "function") {
      context.handlers.set(`${id}:${name}`, value);
      if (held === true) continue;
      stored = true;
      delete sigs[name];
    } else if (typeof value === "object") {
      const wired = wire(context, id, value, name);
      const sig = stringify(wired);
      if (sigs[name] === sig) continue;
      sigs[name] = sig;
      stored = wired;
    } else {
      if (value !== value && held !== held) continue;
      delete sigs[name];
      stored = value;
    }
    if (!(name in props)) added = true;
    props[name] = stored;
    if (changed === null) changed = createObject(null);
    changed[name] = stored;
    changes++;
    lastChanged = name;
  }
  let unset = null;
  if (added || seen !== record.n) {
    for (const name in props) {
      if (!hasOwn(element, name) || element[name] === undefined || element[name] === null) {
        delete props[name];
        delete sigs[name];
        if (unset === null) unset = [];
        unset.push(name);
      }
    }
    record.n = seen;
  }
  if (++context.nodes > LIMITS.nodes || type === "canvas") counted(context, type, element);
  if (changes > 0 || unset !== null) {
    if (changes === 1 && unset === null && lastChanged === "text" && typeof props.text === "string") {
      context.ops.push({ op: "setText", id, text: props.text });
    } else {
      const op = { op: "setProps", id, props: changed === null ? {} : changed };
      if (unset !== null) op.unset = unset;
      context.ops.push(op);
    }
  }
  if (childrenProp !== undefined) reconcile(context, record, element[childrenProp]);
}

// What `update` does for the text element a string or number child stands for, without
// making that element: its one prop is the string `text`.
function updateText(context, record, text) {
  const props = record.props;
  let added = false;
  let changed = false;
  if (props.text !== text) {
    added = !("text" in props);
    delete record.sigs.text;
    props.text = text;
    changed = true;
  }
  let unset = null;
  if (added || record.n !== 1) {
    for (const name in props) {
      if (name !== "text") {
        delete props[name];
        delete record.sigs[name];
        if (unset === null) unset = [];
        unset.push(name);
      }
    }
    record.n = 1;
  }
  if (++context.nodes > LIMITS.nodes) counted(context, "text", null);
  if (unset === null) {
    if (changed) context.ops.push({ op: "setText", id: record.id, text });
  } else {
    const op = { op: "setProps", id: record.id, props: changed ? { text } : {}, unset };
    context.ops.push(op);
  }
}

// True when every child keeps its place: the same count, and at each position an element of
// the held node's type and key (held nodes are never of the types "column" or "row", which
// are made into a `div` first). A string or number in the place of a keyless text node keeps
// it too, as long as no key repeats: the matching by key and type would then pair the same
// positions, so updating in place sends exactly what matching would. A child that needs
// flattening (a null, a boolean, a nested array) sends the list through `childList` first.
function sameInPlace(list, old) {
  if (list.length !== old.length) return false;
  let texts = false;
  let keyed = 0;
  for (let i = 0; i < list.length; i++) {
    const child = list[i];
    const held = old[i];
    if (typeof child !== "object") {
      if (typeof child !== "string" && typeof child !== "number") return false;
      if (held.type !== "text" || held.key !== undefined) return false;
      texts = true;
      continue;
    }
    if (child === null || isArray(child) || child.type !== held.type) return false;
    // The key as `keyOf` makes it, compared without making it when the element's own `key`,
    // or the string id the held key was made from, is the same value.
    const heldKey = held.key;
    const key = child.key;
    if (key != null) {
      if (key !== heldKey && (typeof key === "string" || String(key) !== heldKey)) return false;
    } else {
      const childId = child.id;
      if (typeof childId === "string") {
        if (childId !== held.idKey && (heldKey === undefined || "#" + childId !== heldKey)) {
          return false;
        }
      } else if (heldKey !== undefined) {
        return false;
      }
    }
    if (heldKey !== undefined) keyed++;
  }
  if (texts && keyed > 1) {
    const keys = new Set();
    for (let i = 0; i < old.length; i++) {
      const key = old[i].key;
      if (key === undefined) continue;
      if (keys.has(key)) return false;
      keys.add(key);
    }
  }
  return true;
}

function updateInPlace(context, list, old) {
  for (let i = 0; i < list.length; i++) {
    const child = list[i];
    if (typeof child === "object") update(context, old[i], child);
    else updateText(context, old[i], typeof child === "string" ? child : String(child));
  }
}

// Matches the new children to the old ones by key, else by type in order, and sends the
// removes, creates, inserts and moves that turn the kernel's list into the new one. `value`
// is the element's children prop as it is.
function reconcile(context, record, value) {
  const old = record.children;
  if (isArray(value)) {
    if (sameInPlace(value, old)) {
      updateInPlace(context, value, old);
      return;
    }
  } else if ((value === undefined || value === null) && old.length === 0) {
    return;
  }
  const list = childList(value);
  if (list !== value && sameInPlace(list, old)) {
    updateInPlace(context, list, old);
    return;
  }
  const plugin = context.plugin;
  const parent = record.id;
  const elements = new Array(list.length);
  for (let i = 0; i < list.length; i++) elements[i] = asElement(list[i], plugin);

  const byKey = new Map();
  const queues = new Map();
  for (let i = 0; i < old.length; i++) {
    const child = old[i];
    if (child.key !== undefined) {
      if (!byKey.has(child.key)) byKey.set(child.key, child);
    } else {
      let queue = queues.get(child.type);
      if (queue === undefined) {
        queue = { list: [], next: 0 };
        queues.set(child.type, queue);
      }
      queue.list.push(child);
    }
  }

  const taken = new Set();
  const matched = new Array(elements.length);
  for (let i = 0; i < elements.length; i++) {
    const element = elements[i];
    const key = keyOf(element);
    let match;
    if (key !== undefined) {
      const candidate = byKey.get(key);
      if (candidate !== undefined && candidate.type === element.type && !taken.has(candidate)) {
        match = candidate;
      }
    } else {
      const queue = queues.get(element.type);
      while (queue !== undefined && queue.next < queue.list.length) {
        const candidate = queue.list[queue.next++];
        if (!taken.has(candidate)) {
          match = candidate;
          break;
        }
      }
    }
    if (match !== undefined) {
      taken.add(match);
      matched[i] = match;
      update(context, match, element);
    }
  }

  // The kernel's order after the removes, as a linked list of the kept nodes.
  const next = new Map();
  const previous = new Map();
  let last = null;
  for (let i = 0; i < old.length; i++) {
    const child = old[i];
    if (!taken.has(child)) {
      context.ops.push({ op: "remove", id: child.id });
      continue;
    }
    previous.set(child, last);
    next.set(child, null);
    if (last !== null) next.set(last, child);
    last = child;
  }
  const unlink = (node) => {
    const before = previous.get(node);
    const after = next.get(node);
    if (before !== null) next.set(before, after);
    else if (after !== null) previous.set(after, null);
    if (after !== null) previous.set(after, before);
    else last = before;
  };
  const linkBefore = (node, following) => {
    const before = following === null ? last : previous.get(following);
    previous.set(node, before);
    next.set(node, following);
    if (before !== null) next.set(before, node);
    if (following !== null) previous.set(following, node);
    else last = node;
  };

  const children = new Array(elements.length);
  let following = null;
  for (let i = elements.length - 1; i >= 0; i--) {
    let node = matched[i];
    if (node === undefined) {
      node = create(context, elements[i]);
      const op = { op: "insert", parent, id: node.id };
      if (following !== null) op.before = following.id;
      context.ops.push(op);
      linkBefore(node, following);
    } else if (next.get(node) !== following) {
      const op = { op: "move", parent, id: node.id };
      if (following !== null) op.before = following.id;
      context.ops.push(op);
      unlink(node);
      linkBefore(node, following);
    }
    children[i] = node;
    following = node;
  }
  record.children = children.length === 0 ? NO_CHILDREN : children;
}

const NATIVE_HELPERS = [layoutDiv, LimitError, mapSet];

function patchParams(view, viewId, rendered, reset, plugin) {
  const retained = view.retained;
  if (retained.tree !== undefined) {
    const handlers = new Map();
    const text = viewDiff(retained.tree, rendered, reset, viewId, lastEvent.seq, plugin, handlers, NATIVE_HELPERS);
    retained.handlers = handlers;
    return text;
  }
  const context = { retained, plugin, ops: [], handlers: new Map(), nodes: 0, commands: 0 };
  const root = retained.root;
  if (rendered === null || rendered === undefined) {
    if (root !== null) context.ops.push({ op: "remove", id: root.id });
    if (root !== null || reset) context.ops.push({ op: "root", id: null });
    retained.root = null;
  } else {
    const element = asElement(rendered, plugin);
    if (root !== null && root.type === element.type && root.key === keyOf(element)) {
      update(context, root, element);
    } else {
      const created = create(context, element);
      context.ops.push({ op: "root", id: created.id });
      if (root !== null) context.ops.push({ op: "remove", id: root.id });
      retained.root = created;
    }
  }
  retained.handlers = context.handlers;
  if (context.ops.length === 0 && !reset) return "";
  const params = { view: viewId, ops: context.ops };
  if (reset) params.reset = true;
  params.seen = lastEvent.seq;
  return stringify(params);
}

// What a drawn error says: its message, or the thrown value itself when it has none.
export function messageOf(error) {
  return isObject(error) && error.message !== undefined ? error.message : error;
}

// The view's `ui/patch` params as JSON text, or "" when nothing changed. A failed diff leaves
// what the kernel holds unknown, so the view starts over and draws the error in a reset patch.
// `onError(error)` hears every failure except a passed limit; it rethrows what must not be kept.
export function patchView(view, viewId, rendered, plugin, onError) {
  let reset = false;
  if (view.retained === null || view.retained === undefined) {
    view.retained = newRetained();
    reset = true;
  }
  try {
    return patchParams(view, viewId, rendered, reset, plugin);
  } catch (error) {
    if (!(error instanceof LimitError)) onError(error);
    view.retained = newRetained();
    const drawn = { type: "empty", text: `${plugin}: ${messageOf(error)}` };
    return patchParams(view, viewId, drawn, true, plugin);
  }
}
