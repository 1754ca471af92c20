// The process broker: programs run by the host, their output and input as streams, and their
// exit, whichever comes first, the answer of the spawn or the exit.
import { request } from "../rpc.js";
import { stateOf } from "./runtime.js";
import { WriteStream } from "./streams/write_stream.js";
import { brokerCall, field, isObject, orNull } from "./brokers/call.js";

// Either grant runs a program; a refusal names "process".
const RUN = ["process", "process.any"];

function outcomeOf(params) {
  return {
    code: params.code === undefined ? null : params.code,
    signal: params.signal === undefined ? null : params.signal,
  };
}

function kill(pid, signal) {
  return request("host/process.kill", { __proto__: null, pid, signal });
}

// The child waits for its exit: at once when the exit came first, else through its resolver.
function childOf(state, answer) {
  if (!isObject(answer)) throw new TypeError("host/process.spawn answered without a process");
  const table = stateOf("streams").streams;
  const pid = answer.pid;
  const readStream = (id) => (typeof id === "string" ? table.opened(id) : null);
  const exited = new Promise((resolve) => {
    const early = state.exited.get(pid);
    if (early !== undefined) {
      state.exited.delete(pid);
      resolve(early);
    } else {
      state.exits.set(pid, resolve);
    }
  });
  return {
    pid,
    stdin: typeof answer.stdin === "string" ? new WriteStream(answer.stdin) : null,
    stdout: readStream(answer.stdout),
    stderr: readStream(answer.stderr),
    exited,
    kill: (signal) => kill(pid, signal),
  };
}

function spawn(state, program, args, options) {
  return brokerCall(RUN, () => {
    const given = isObject(options) ? options : {};
    const params = {
      __proto__: null,
      program: String(program),
      args: args === undefined || args === null ? [] : Array.from(args, (arg) => String(arg)),
      cwd: given.cwd,
      env: given.env,
    };
    return request("host/process.spawn", params).then((answer) => childOf(state, answer));
  });
}

function which(program) {
  return brokerCall(RUN, () =>
    request("host/process.which", { __proto__: null, program: String(program) }).then((answer) => ({
      path: orNull(field(answer, "path")),
      realPath: orNull(field(answer, "realPath")),
    })),
  );
}

// "process/exit": the waiting child hears of it, or the outcome waits for the child.
function exit(state, params) {
  const outcome = outcomeOf(params);
  const resolve = state.exits.get(params.pid);
  if (resolve !== undefined) {
    state.exits.delete(params.pid);
    resolve(outcome);
  } else {
    state.exited.set(params.pid, outcome);
  }
}

// The exit bookkeeping outlives an unload: a child the old code started still ends.
export default {
  name: "process",
  state: () => ({ exits: new Map(), exited: new Map() }),
  unload() {},
  api: {
    process: (state) => ({
      spawn: (program, args, options) => spawn(state, program, args, options),
      kill,
      which,
    }),
  },
  notifications: { "process/exit": exit },
};
