// A broker call: the runtime's grant check first (nothing goes to the host without the grant),
// then the work, whose failures always arrive as a rejection.
import { has, refusal } from "../../rpc.js";
import { fatal } from "../../fatal.js";

export function brokerCall(permissions, work) {
  let granted = false;
  for (let i = 0; i < permissions.length && !granted; i++) granted = has(permissions[i]);
  if (!granted) return rejected(refusal(permissions[0]));
  try {
    return work();
  } catch (error) {
    if (fatal(error)) throw error;
    return rejected(error);
  }
}

// A promise that rejects once the caller had the chance to catch it. The runtime reports a
// rejection that has no handler when it happens, and a caller can only attach one after the
// call returned, so the rejection waits for one microtask.
const resolved = Promise.resolve();

export function rejected(error) {
  return resolved.then(() => {
    throw error;
  });
}

export function isObject(value) {
  return value !== null && typeof value === "object";
}

// A member of the host's answer; undefined when the answer is not an object.
export function field(answer, name) {
  return isObject(answer) ? answer[name] : undefined;
}

export function orNull(value) {
  return value === undefined ? null : value;
}
