// Header maps: names lower-cased, values strings, in the order names first appeared.
const iteratorOf = (value) => value[Symbol.iterator];

export class Headers {
  constructor(init = undefined) {
    this.map = new Map();
    if (init === undefined || init === null) return;
    if (typeof init !== "object") {
      throw new TypeError("headers are a Headers, a list of name-value pairs, or an object");
    }
    if (init instanceof Headers) {
      for (const [name, value] of init.map) this.map.set(name, value);
    } else if (typeof iteratorOf(init) === "function") {
      for (const pair of init) this.append(pair[0], pair[1]);
    } else {
      for (const name of Object.keys(init)) this.append(name, init[name]);
    }
  }

  // A name already present gets ", " and the new value after its old one.
  append(name, value) {
    const key = String(name).toLowerCase();
    const text = String(value);
    const old = this.map.get(key);
    this.map.set(key, old === undefined ? text : `${old}, ${text}`);
  }

  set(name, value) {
    this.map.set(String(name).toLowerCase(), String(value));
  }

  get(name) {
    const value = this.map.get(String(name).toLowerCase());
    return value === undefined ? null : value;
  }

  has(name) {
    return this.map.has(String(name).toLowerCase());
  }

  delete(name) {
    this.map.delete(String(name).toLowerCase());
  }

  entries() {
    return this.map.entries();
  }

  [Symbol.iterator]() {
    return this.map.entries();
  }

  forEach(fn) {
    for (const [name, value] of [...this.map]) fn(value, name, this);
  }

  toJSON() {
    const out = {};
    for (const [name, value] of this.map) out[name] = value;
    return out;
  }
}
