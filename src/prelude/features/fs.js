// The file broker: every call goes to the host, behind the "fs.read" or "fs.write" grant. A
// relative path with a `workspaceId` is inside that workspace.
import { b64Encode, b64Decode } from "../natives.js";
import { request } from "../rpc.js";
import { guarded } from "../log.js";
import { toBytes } from "../web/bytes.js";
import { brokerCall, field, isObject } from "./brokers/call.js";

const READ = ["fs.read"];
const WRITE = ["fs.write"];
const nothing = () => undefined;

function optionsOf(options) {
  return isObject(options) ? options : {};
}

function absent(value) {
  return value === undefined || value === null;
}

// "utf8" (the default) reads text; "binary" reads bytes; any other name reads base64 text.
function read(path, options) {
  const { encoding = "utf8", workspaceId } = optionsOf(options);
  return brokerCall(READ, () => {
    const wire = encoding === "utf8" ? "utf8" : "base64";
    return request("host/fs.read", { __proto__: null, path, encoding: wire, workspaceId }).then((answer) => {
      if (wire === "utf8") return field(answer, "text");
      const data = field(answer, "data");
      return encoding === "binary" ? b64Decode(data) : data;
    });
  });
}

// A string goes as text, or as base64 already when the options say so; bytes go as base64.
function write(path, data, options) {
  const { encoding, workspaceId } = optionsOf(options);
  return brokerCall(WRITE, () => {
    let params;
    if (typeof data === "string" && encoding !== "base64") {
      params = { __proto__: null, path, workspaceId, text: data };
    } else {
      const base64 = typeof data === "string" ? data : b64Encode(toBytes(data));
      params = { __proto__: null, path, workspaceId, encoding: "base64", data: base64 };
    }
    return request("host/fs.write", params).then(nothing);
  });
}

function list(path, options) {
  const { workspaceId } = optionsOf(options);
  return brokerCall(READ, () =>
    request("host/fs.list", { __proto__: null, path, workspaceId }).then((answer) => field(answer, "entries")),
  );
}

function stat(path, options) {
  const { workspaceId } = optionsOf(options);
  return brokerCall(READ, () => request("host/fs.stat", { __proto__: null, path, workspaceId }));
}

function mkdir(path, options) {
  const { workspaceId, recursive } = optionsOf(options);
  return brokerCall(WRITE, () =>
    request("host/fs.mkdir", { __proto__: null, path, workspaceId, recursive: absent(recursive) ? true : recursive }),
  );
}

function remove(path, options) {
  const { workspaceId, recursive } = optionsOf(options);
  return brokerCall(WRITE, () =>
    request("host/fs.remove", { __proto__: null, path, workspaceId, recursive: Boolean(recursive) }),
  );
}

function rename(from, to, options) {
  const { workspaceId } = optionsOf(options);
  return brokerCall(WRITE, () => request("host/fs.rename", { __proto__: null, from, to, workspaceId }));
}

// The callback is kept under the host's watch id once the host answered; `close` forgets it at
// once and ends the host's watch.
function watch(state, path, fn, options) {
  const { workspaceId } = optionsOf(options);
  return brokerCall(READ, () =>
    request("host/fs.watch", { __proto__: null, path, workspaceId }).then((answer) => {
      const watchId = field(answer, "watchId");
      state.watchers.set(watchId, fn);
      return {
        watchId,
        close: () => {
          state.watchers.delete(watchId);
          return request("host/fs.unwatch", { __proto__: null, watchId });
        },
      };
    }),
  );
}

// A change reaches the watcher in a microtask; an id nobody watches any more is ignored.
function changed(state, params) {
  const fn = state.watchers.get(params.watchId);
  if (fn === undefined) return;
  const paths = Array.isArray(params.paths) ? params.paths : [];
  queueMicrotask(() => guarded("a file watcher", fn, [paths]));
}

const queueMicrotask = (fn) => {
  Promise.resolve().then(fn);
};

// Without an unload of its own the feature's state goes at unload: the watchers are cleared,
// and an answer the old code still gets lands in the state it had.
export default {
  name: "fs",
  state: () => ({ watchers: new Map() }),
  api: {
    fs: (state) => ({
      read,
      write,
      list,
      stat,
      mkdir,
      remove,
      rename,
      watch: (path, fn, options) => watch(state, path, fn, options),
    }),
  },
  notifications: { "fs/changed": changed },
};
