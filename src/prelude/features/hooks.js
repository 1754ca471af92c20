// Hooks into the application's agent turns: the plugin's functions by hook name.
import { hasOwn, apply } from "../natives.js";
import { guarded, report } from "../log.js";

const HOOKS = ["before_prompt", "after_turn", "tool_call", "tool_approval"];

function isObject(value) {
  return value !== null && typeof value === "object";
}

// hooks.on: appends the function to the hook's list; the remover takes out every occurrence.
function on(state, hook, fn) {
  if (!HOOKS.includes(hook)) throw new TypeError(`unknown hook ${hook}`);
  if (typeof fn !== "function") throw new TypeError(`a ${hook} hook must be a function`);
  state[hook].push(fn);
  return () => {
    state[hook] = state[hook].filter((entry) => entry !== fn);
  };
}

// "hook/before_prompt": each hook in turn may rewrite the text; a failing one is skipped. Hooks
// that answer at once run in one go; the waterfall waits only where a hook answers with a promise.
function beforePrompt(state, params) {
  return waterfall(state.before_prompt.slice(), 0, params.text, params.context);
}

function waterfall(hooks, from, text, context) {
  for (let i = from; i < hooks.length; i++) {
    let answer;
    try {
      answer = apply(hooks[i], undefined, [{ text, context }]);
      if (isThenable(answer)) {
        return Promise.resolve(answer).then(
          (late) => waterfall(hooks, i + 1, nextText(text, late), context),
          (error) => {
            report("a before_prompt hook", error);
            return waterfall(hooks, i + 1, text, context);
          },
        );
      }
    } catch (error) {
      report("a before_prompt hook", error);
      continue;
    }
    text = nextText(text, answer);
  }
  return { text };
}

// A string answer is the new text, and so is an object's string `text`; anything else keeps it.
function nextText(text, answer) {
  if (typeof answer === "string") return answer;
  if (isObject(answer) && typeof answer.text === "string") return answer.text;
  return text;
}

function isThenable(value) {
  return value !== null && (typeof value === "object" || typeof value === "function") && typeof value.then === "function";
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
  api: {
    hooks: (state) => ({ on: (hook, fn) => on(state, hook, fn) }),
  },
  requests: { "hook/before_prompt": beforePrompt, "hook/tool_approval": toolApproval },
  notifications: { "hook/after_turn": observe("after_turn"), "hook/tool_call": observe("tool_call") },
};
