// Collections for the prelude's own bookkeeping (the view records): plugin code cannot reach
// what is kept here through prototypes. A plugin that replaces Map.prototype.set, an array
// method or an iterator's `next`, or puts an index setter on Array.prototype, sees none of it.
import { apply } from "./natives.js";

const MapClass = Map;
const mapPrototype = Map.prototype;
const mapGet = mapPrototype.get;
const mapSetOwn = mapPrototype.set;
const mapDelete = mapPrototype.delete;
const mapClear = mapPrototype.clear;
const mapHas = mapPrototype.has;
const mapValues = mapPrototype.values;
const mapKeys = mapPrototype.keys;
const mapSize = Object.getOwnPropertyDescriptor(mapPrototype, "size").get;
const mapIteratorNext = Object.getPrototypeOf(new MapClass().values()).next;
const defineProperty = Reflect.defineProperty;
const arraySort = Array.prototype.sort;

// Adds `value` at the end of an array as an own property, so no setter anywhere sees it.
export function append(list, value) {
  defineProperty(list, list.length, { value, writable: true, enumerable: true, configurable: true });
}

// The array without its entry at `index`, made afresh (no species, no setters).
export function without(list, index) {
  const kept = [];
  for (let i = 0; i < list.length; i++) {
    if (i !== index) append(kept, list[i]);
  }
  return kept;
}

export function sortList(list, compare) {
  return apply(arraySort, list, [compare]);
}

export class OwnMap {
  #map = new MapClass();

  get(key) {
    return apply(mapGet, this.#map, [key]);
  }

  set(key, value) {
    apply(mapSetOwn, this.#map, [key, value]);
    return this;
  }

  has(key) {
    return apply(mapHas, this.#map, [key]);
  }

  delete(key) {
    return apply(mapDelete, this.#map, [key]);
  }

  clear() {
    apply(mapClear, this.#map, []);
  }

  get size() {
    return apply(mapSize, this.#map, []);
  }

  // The values in insertion order, as a fresh array.
  values() {
    return listOf(apply(mapValues, this.#map, []));
  }

  keys() {
    return listOf(apply(mapKeys, this.#map, []));
  }
}

function listOf(iterator) {
  const list = [];
  for (let step = apply(mapIteratorNext, iterator, []); !step.done; step = apply(mapIteratorNext, iterator, [])) {
    append(list, step.value);
  }
  return list;
}
