// The fake host of the prelude's JavaScript tests: it binds the natives as plain JavaScript
// functions (all but __feature, which loads modules and which the runner binds), records what
// the prelude sends, keeps a clock and timers the tests move by hand, and hands the glue to the
// tests, as the runtime would. It keeps its own JSON functions, so tests that replace JSON still
// read exactly what was sent.
"use strict";
(() => {
  const parseJson = JSON.parse;
  const stringifyJson = JSON.stringify;
  const global = globalThis;

  const typeName = (value) =>
    value === null ? "null" : value instanceof Uint8Array ? "Uint8Array" : typeof value;
  const expect = (value, wanted, ok) => {
    if (!ok) throw new TypeError(`expected ${wanted}, got ${typeName(value)}`);
  };

  const host = {
    texts: [], // every text handed to __send that was JSON
    rejected: [], // texts handed to __send that were not JSON
    dirty: new Set(),
    changed: [],
    timers: new Map(), // id -> deadline
    clock: 0,
    glue: null,
    randomState: 0x9e3779b9,
    randomUnavailable: false,
    nextView: 1, // the runtime's view id counter: raised at configure, never lowered
  };

  global.__send = (json) => {
    expect(json, "string", typeof json === "string");
    try {
      parseJson(json);
    } catch {
      host.rejected.push(json);
      return;
    }
    host.texts.push(json);
  };
  global.__mark_dirty = (id) => {
    expect(id, "number", typeof id === "number");
    host.dirty.add(id);
  };
  global.__view_id = () => host.nextView++;
  global.__changed = (kind) => {
    expect(kind, "string", typeof kind === "string");
    host.changed.push(kind);
  };
  global.__timer_set = (id, ms) => {
    expect(id, "number", typeof id === "number");
    expect(ms, "number", typeof ms === "number");
    host.timers.set(id, host.clock + Math.min(Math.max(ms || 0, 0), 1e12));
  };
  global.__timer_clear = (id) => {
    expect(id, "number", typeof id === "number");
    host.timers.delete(id);
  };
  global.__now = () => host.clock + 0.25;

  global.__utf8_encode = (text) => {
    expect(text, "string", typeof text === "string");
    const out = [];
    for (let i = 0; i < text.length; i++) {
      let c = text.codePointAt(i);
      if (c > 0xffff) i++;
      if (c >= 0xd800 && c <= 0xdfff) c = 0xfffd;
      if (c < 0x80) out.push(c);
      else if (c < 0x800) out.push(0xc0 | (c >> 6), 0x80 | (c & 63));
      else if (c < 0x10000) out.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
      else {
        out.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
      }
    }
    return new Uint8Array(out);
  };
  // The WHATWG decoder, which replaces each maximal invalid subpart with one U+FFFD.
  global.__utf8_decode = (bytes, fatal) => {
    expect(bytes, "Uint8Array", bytes instanceof Uint8Array);
    expect(fatal, "boolean", typeof fatal === "boolean");
    let out = "";
    let needed = 0, seen = 0, point = 0, lower = 0x80, upper = 0xbf;
    const bad = () => {
      if (fatal) throw new TypeError("The encoded data was not valid UTF-8");
      out += "\ufffd";
    };
    for (let i = 0; i <= bytes.length; i++) {
      if (i === bytes.length) {
        if (needed !== 0) bad();
        break;
      }
      const b = bytes[i];
      if (needed === 0) {
        if (b < 0x80) out += String.fromCharCode(b);
        else if (b >= 0xc2 && b <= 0xdf) (needed = 1), (point = b & 0x1f);
        else if (b >= 0xe0 && b <= 0xef) {
          if (b === 0xe0) lower = 0xa0;
          if (b === 0xed) upper = 0x9f;
          (needed = 2), (point = b & 0xf);
        } else if (b >= 0xf0 && b <= 0xf4) {
          if (b === 0xf0) lower = 0x90;
          if (b === 0xf4) upper = 0x8f;
          (needed = 3), (point = b & 0x7);
        } else bad();
        continue;
      }
      if (b < lower || b > upper) {
        (needed = 0), (seen = 0), (lower = 0x80), (upper = 0xbf);
        bad();
        i--;
        continue;
      }
      (lower = 0x80), (upper = 0xbf);
      point = (point << 6) | (b & 0x3f);
      if (++seen === needed) {
        out += String.fromCodePoint(point);
        (needed = 0), (seen = 0);
      }
    }
    return out;
  };

  const ALPHABET = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  global.__b64_encode = (bytes) => {
    expect(bytes, "Uint8Array", bytes instanceof Uint8Array);
    let out = "";
    for (let i = 0; i < bytes.length; i += 3) {
      const n = (bytes[i] << 16) | ((bytes[i + 1] ?? 0) << 8) | (bytes[i + 2] ?? 0);
      out += ALPHABET[(n >> 18) & 63] + ALPHABET[(n >> 12) & 63];
      out += i + 1 < bytes.length ? ALPHABET[(n >> 6) & 63] : "=";
      out += i + 2 < bytes.length ? ALPHABET[n & 63] : "=";
    }
    return out;
  };
  global.__b64_decode = (text) => {
    expect(text, "string", typeof text === "string");
    let body = text;
    if (body.endsWith("==")) body = body.slice(0, -2);
    else if (body.endsWith("=")) body = body.slice(0, -1);
    if (body !== text && text.length % 4 !== 0) throw new TypeError("not base64: Invalid padding");
    if (body.length % 4 === 1) throw new TypeError(`not base64: Invalid input length: ${body.length}`);
    const out = [];
    let bits = 0, value = 0;
    for (let i = 0; i < body.length; i++) {
      const symbol = ALPHABET.indexOf(body[i]);
      if (symbol < 0) throw new TypeError(`not base64: Invalid symbol ${body.charCodeAt(i)}, offset ${i}.`);
      value = (value << 6) | symbol;
      bits += 6;
      if (bits >= 8) {
        bits -= 8;
        out.push((value >> bits) & 0xff);
      }
    }
    if (bits > 0 && (value & ((1 << bits) - 1)) !== 0) {
      const last = body.length - 1;
      throw new TypeError(`not base64: Invalid last symbol ${body.charCodeAt(last)}, offset ${last}.`);
    }
    return new Uint8Array(out);
  };
  // A fixed pseudo-random sequence, so cases are repeatable.
  global.__random_bytes = (n) => {
    expect(n, "number", typeof n === "number");
    if (host.randomUnavailable) {
      const error = new Error("crypto has no random source");
      error.name = "InternalError";
      throw error;
    }
    const count = Math.trunc(Math.min(Math.max(n || 0, 0), 65536));
    const out = new Uint8Array(count);
    for (let i = 0; i < count; i++) {
      let x = host.randomState;
      x ^= x << 13;
      x ^= x >>> 17;
      x ^= x << 5;
      host.randomState = x >>> 0;
      out[i] = host.randomState & 0xff;
    }
    return out;
  };

  // The functions bound as natives, so tests can check that no plugin code ever reaches one.
  host.natives = [
    "__send", "__mark_dirty", "__changed", "__view_id", "__timer_set", "__timer_clear", "__now",
    "__utf8_encode", "__utf8_decode", "__b64_encode", "__b64_decode", "__random_bytes", "__feature",
    "__view_tree", "__view_diff",
  ].map((name) => global[name]);

  // The runtime's side: takes the glue off the global object after the prelude ran.
  // A load raises the view id counter above the plugin's view base before `configure`.
  host.takeGlue = () => {
    const glue = global.__glue;
    delete global.__glue;
    host.glue = {
      ...glue,
      configure: (json) => {
        let base = 0;
        try {
          const viewBase = parseJson(json).viewBase;
          if (typeof viewBase === "number") base = viewBase;
        } catch {}
        if (base + 1 > host.nextView) host.nextView = base + 1;
        return glue.configure(json);
      },
    };
  };

  // Calls one glue function, as a turn of the runtime would.
  host.turn = (name, ...args) => host.glue[name](...args);

  // Every message sent so far, parsed, and forgotten by the host.
  host.take = () => {
    const messages = host.texts.map((text) => parseJson(text));
    host.texts = [];
    return messages;
  };
  host.takeTexts = () => {
    const texts = host.texts;
    host.texts = [];
    return texts;
  };

  // Sends the prelude one message from the host, as a JSON text.
  host.message = (message) => host.glue.message(stringifyJson(message));

  // Moves the clock and fires the due timers, in deadline order, then ascending id.
  host.advance = (ms) => {
    host.clock += ms;
    for (;;) {
      let due = null;
      for (const [id, deadline] of host.timers) {
        if (deadline > host.clock) continue;
        if (due === null || deadline < due[1] || (deadline === due[1] && id < due[0])) {
          due = [id, deadline];
        }
      }
      if (due === null) return;
      host.timers.delete(due[0]);
      host.glue.timer(due[0]);
    }
  };

  // A promise that settles once every pending engine job has run.
  host.idle = () => global.__test_idle();
  host.takeFailures = () => global.__test_take_failures();

  // A plugin with an `activate`, configured and activated the way a load does it.
  host.load = (activate, config = {}) => {
    host.glue.configure(
      stringifyJson({
        plugin: "demo",
        id: "plugin.demo",
        grants: [],
        viewBase: 0,
        dataDir: null,
        commands: null,
        settings: null,
        ...config,
      }),
    );
    host.glue.appState("{}");
    host.glue.activate({ activate });
  };

  const cases = new Map();
  global.test = (name, fn) => {
    if (cases.has(name)) throw new Error(`two cases are named ${name}`);
    cases.set(name, fn);
  };
  host.caseNames = () => [...cases.keys()];
  host.runCase = (name) => Promise.resolve().then(() => cases.get(name)());

  global.host = host;
})();
