// The host's requests to the plugin: each gets exactly one answer.
import { hasOwn } from "./natives.js";
import { self } from "./state.js";
import { fatal } from "./fatal.js";
import { respond, respondError, respondErrorData } from "./rpc.js";
import { dispatch } from "./views/registration.js";
import { requestHandler } from "./features/runtime.js";

function isObject(value) {
  return value !== null && typeof value === "object";
}

// The core's own requests, by method: handler (params, host request id). The features answer
// theirs (features/table.js); a method neither knows is answered -32601.
export const REQUESTS = {
  __proto__: null,
  initialize: () => ({}),
  shutdown: () => ({}),
  "ui/event": (params) => ({ handled: dispatch(params) }),
};

function handlerOf(method) {
  if (typeof method !== "string") return undefined;
  const core = REQUESTS[method];
  return core !== undefined ? core : requestHandler(method);
}

function answerFailure(id, error) {
  if (fatal(error)) throw error;
  if (isObject(error) && error.serviceError !== undefined && error.serviceError !== null) {
    respondErrorData(id, -32010, error.message, error.serviceError);
    return;
  }
  const code = isObject(error) && typeof error.rpcCode === "number" ? error.rpcCode : -32603;
  const message = isObject(error) && error.message !== undefined ? error.message : error;
  respondError(id, code, message);
}

function isThenable(value) {
  return (
    value !== null &&
    (typeof value === "object" || typeof value === "function") &&
    typeof value.then === "function"
  );
}

// Turns a handler's outcome into exactly one answer.
export function answerRequest(message) {
  const id = message.id;
  const method = message.method;
  const params = hasOwn(message, "params") && message.params != null ? message.params : {};
  let result;
  let thenable;
  try {
    const handler = handlerOf(method);
    if (handler !== undefined) {
      result = handler(params, id);
    } else {
      respondError(id, -32601, `${self.plugin} does not answer ${method}`);
      return;
    }
    thenable = isThenable(result);
  } catch (error) {
    answerFailure(id, error);
    return;
  }
  if (thenable) {
    Promise.resolve(result).then(
      (value) => answerWith(id, value),
      (error) => answerFailure(id, error),
    );
  } else {
    answerWith(id, result);
  }
}

// A result that cannot be written as JSON (a BigInt, a cycle) is answered as the handler's
// failure, so that the host is not left waiting for an answer that never comes.
function answerWith(id, value) {
  try {
    respond(id, value);
  } catch (error) {
    answerFailure(id, error);
  }
}
