// btoa and atob over the runtime's base64 codec.
import { b64Encode, b64Decode, fromCharCode, apply } from "../natives.js";
import { fatal } from "../fatal.js";
import { domError } from "./bytes.js";

export function btoa(data) {
  const text = String(data);
  const bytes = new Uint8Array(text.length);
  for (let i = 0; i < text.length; i++) {
    const code = text.charCodeAt(i);
    if (code > 0xff) {
      throw domError("InvalidCharacterError", "btoa takes characters in the Latin-1 range only");
    }
    bytes[i] = code;
  }
  return b64Encode(bytes);
}

const CHUNK = 32768;

export function atob(data) {
  const text = String(data).replace(/[\t\n\f\r ]/g, "");
  let bytes;
  try {
    bytes = b64Decode(text);
  } catch (error) {
    if (fatal(error)) throw error;
    throw domError("InvalidCharacterError", "atob takes base64 text only");
  }
  // In chunks, so that no single conversion gets more arguments than that.
  let out = "";
  for (let at = 0; at < bytes.length; at += CHUNK) {
    out += apply(fromCharCode, undefined, bytes.subarray(at, at + CHUNK));
  }
  return out;
}
