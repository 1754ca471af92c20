// What a tool's value becomes in the answer to the host: always a tool result, never a JSON-RPC
// error, so the agent that called the tool reads what went wrong.
import { stringify } from "../../natives.js";
import { fatal } from "../../fatal.js";

const objectToString = Function.prototype.call.bind(Object.prototype.toString);

function isObject(value) {
  return value !== null && typeof value === "object";
}

export function textResult(text) {
  return { content: [{ type: "text", text }] };
}

export function failedResult(text) {
  return { content: [{ type: "text", text }], isError: true };
}

// A text for any thrown value, even one whose own conversion throws.
export function textOf(value) {
  try {
    return String(value);
  } catch (error) {
    if (fatal(error)) throw error;
    return objectToString(value);
  }
}

// The message a failure shows the agent: the error's message, else the thrown value itself.
export function failureText(error) {
  if (isObject(error)) {
    let message;
    try {
      message = error.message;
    } catch (thrown) {
      if (fatal(thrown)) throw thrown;
    }
    if (message !== undefined) return textOf(message);
  }
  return textOf(error);
}

// A value that is not JSON (a cycle, a BigInt, a function) cannot be answered as it is: it
// throws here, and the call answers as a failed one.
function jsonText(value) {
  const text = stringify(value);
  if (typeof text !== "string") throw new TypeError(`a tool cannot answer a ${typeof value}: it is not JSON`);
  return text;
}

// A string is one text block; nothing is no content; a result (an object with a content list) is
// taken as it is; any other value is its JSON text, with the value itself as structured content.
export function toolResult(value) {
  if (typeof value === "string") return textResult(value);
  if (value === undefined || value === null) return { content: [] };
  if (isObject(value) && Array.isArray(value.content)) {
    jsonText(value);
    return value;
  }
  return { content: [{ type: "text", text: jsonText(value) }], structuredContent: value };
}
