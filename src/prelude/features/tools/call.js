// One running call of the host's ("tool/call", "subagent/run"): its abort signal, kept under the
// host's request id so that "tool/cancel" reaches it, the context the plugin's `run` gets, and
// the ends of the subagents it showed, which its answer waits for.
import { AbortSignal } from "../../web/abort.js";
import { startSubagent } from "../subagents/handle.js";

function isObject(value) {
  return value !== null && typeof value === "object";
}

// Opens a call under the host's request id in `aborts` (the running calls). The context and the
// call's own record hold each other by one path only, so that a finished call is freed at once
// rather than left for the cycle collector.
export function openCall(aborts, hostId, context) {
  const from = isObject(context) ? context : {};
  const signal = new AbortSignal();
  const own = { scope: from.scope, signal, ends: [] };
  aborts.set(hostId, signal);
  return {
    own,
    ctx: {
      chatId: from.chatId,
      workspaceId: from.workspaceId,
      workspace: from.workspace,
      agentId: from.agentId,
      callId: from.callId,
      scope: from.scope,
      signal,
      subagent: { start: (options) => startSubagent(own, options) },
    },
    // Removes the call from the running calls, unless another call took its id meanwhile.
    close: () => {
      if (aborts.get(hostId) === signal) aborts.delete(hostId);
    },
  };
}

// Waits until the host answered every end request the call's subagents sent, including ends sent
// while waiting. The ends never reject: a failed end was reported where it was sent.
export async function settleEnds(call) {
  const ends = call.own.ends;
  for (let i = 0; i < ends.length; i++) await ends[i];
}
