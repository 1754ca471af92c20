// Hooks into the application's agent turns: the plugin's functions by hook name.
import { hasOwn, apply } from "../natives.js";
import { guarded } from "../log.js";

function isObject(value) {
  return value !== null && typeof value === "object";
}

// "hook/tool_approval": the plugin's approval hooks vote; a denial always wins, the first
// approval wins over "ask", and every hook runs.
async function toolApproval(state, params) {
  let chosen = { decision: "ask" };
  const hooks = state.tool_approval.slice();
  for (let i = 0; i < hooks.length; i++) {
    const answer = await apply(hooks[i], undefined, [params]);
    const valid =
      isObject(answer) &&
      (answer.decision === "allow" || answer.decision === "deny" || answer.decision === "ask") &&
      (!hasOwn(answer, "reason") || typeof answer.reason === "string");
    if (!valid) throw new TypeError("invalid tool_approval answer");
    if (answer.decision === "deny") chosen = answer;
    else if (answer.decision === "allow" && chosen.decision === "ask") chosen = answer;
  }
  return chosen;
}

// Hooks that only watch: each runs, and a failure is reported under the hook's name.
function observe(hook) {
  const what = `a ${hook} hook`;
  return (state, params) => {
    const hooks = state[hook].slice();
    for (let i = 0; i < hooks.length; i++) guarded(what, hooks[i], [params]);
  };
}

export default {
  name: "hooks",
  state: () => ({ before_prompt: [], after_turn: [], tool_call: [], tool_approval: [] }),
  requests: { "hook/tool_approval": toolApproval },
  notifications: { "hook/after_turn": observe("after_turn"), "hook/tool_call": observe("tool_call") },
};
