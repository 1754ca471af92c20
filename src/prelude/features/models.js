// The user's enabled agents, for the plugin to list and prompt in hidden sessions the host owns,
// optionally shown inside a subagent.
import { needing, request, outgoing, cancel } from "../rpc.js";
import { fatal } from "../fatal.js";
import { guarded } from "../log.js";
import { abortError } from "../web/bytes.js";
import { randomUUID } from "../web/crypto.js";

function absent(value) {
  return value === undefined || value === null;
}

function isObject(value) {
  return value !== null && typeof value === "object";
}

function list(options) {
  return needing("models.use", () =>
    request("host/models.list", { workspaceId: isObject(options) ? options.workspaceId : undefined }),
  );
}

function listens(signal) {
  return isObject(signal) && typeof signal.addEventListener === "function";
}

const PROMPT_MEMBERS = ["agentId", "model", "effort", "prompt", "blocks", "workspaceId"];

// One prompt: its events reach `onEvent` while it runs; an abort of its signal or of its
// subagent's (the subagent's stop button) gives it up.
function prompt(state, options) {
  return needing("models.use", () => {
    try {
      return startPrompt(state, isObject(options) ? options : {});
    } catch (error) {
      if (fatal(error)) throw error;
      return Promise.reject(error);
    }
  });
}

function startPrompt(state, options) {
  const signal = options.signal;
  const subagent = isObject(options.subagent) ? options.subagent : null;
  const subSignal = subagent === null ? undefined : subagent.signal;
  if ((isObject(signal) && signal.aborted) || (isObject(subSignal) && subSignal.aborted)) {
    return Promise.reject(abortError());
  }
  const promptId = randomUUID();
  const params = {};
  for (let i = 0; i < PROMPT_MEMBERS.length; i++) {
    const key = PROMPT_MEMBERS[i];
    if (!absent(options[key])) params[key] = options[key];
  }
  params.promptId = promptId;
  if (subagent !== null && subagent.shown === true) {
    params.display = { scope: subagent.scope, taskId: subagent.id };
  }
  if (typeof options.onEvent === "function") state.listeners.set(promptId, options.onEvent);
  const call = outgoing("host/models.prompt", params);
  const onAbort = () => cancel(call.id, abortError());
  const watched = [signal, subSignal].filter(listens);
  for (let i = 0; i < watched.length; i++) watched[i].addEventListener("abort", onAbort);
  const done = () => {
    state.listeners.delete(promptId);
    for (let i = 0; i < watched.length; i++) watched[i].removeEventListener("abort", onAbort);
  };
  return call.promise.then(
    (answer) => {
      done();
      return answer;
    },
    (error) => {
      done();
      throw error;
    },
  );
}

// "models/event": one streamed event of a running prompt; a prompt that settled hears nothing.
function promptEvent(state, params) {
  const onEvent = state.listeners.get(params.promptId);
  if (onEvent !== undefined) guarded("an onEvent handler", onEvent, [params.event]);
}

export default {
  name: "models",
  // `listeners`: prompt id -> the onEvent function of each running prompt.
  state: () => ({ listeners: new Map() }),
  // A prompt of the old code still hears its events until it settles.
  unload() {},
  api: {
    models: (state) => ({ list, prompt: (options) => prompt(state, options) }),
  },
  notifications: { "models/event": promptEvent },
};
