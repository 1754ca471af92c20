// @prelude sources
// The byte helpers the web globals share with the stream and network calls.
import { eq, ok, throws } from "./support/assert.js";
import { toBytes, concat, domError, abortError } from "../../src/prelude/web/bytes.js";

test("toBytes: a Uint8Array itself, views over the same memory, strings as UTF-8", () => {
  const bytes = new Uint8Array([1, 2, 3, 4]);
  ok(toBytes(bytes) === bytes, "a Uint8Array is returned itself");
  const wide = new Uint16Array(bytes.buffer, 2, 1);
  const view = toBytes(wide);
  eq([view.buffer === bytes.buffer, view.byteOffset, view.length], [true, 2, 2]);
  const fromView = toBytes(new DataView(bytes.buffer, 1, 2));
  fromView[0] = 9;
  eq(bytes[1], 9, "a DataView's bytes are shared");
  eq(toBytes(bytes.buffer).length, 4);
  eq([...toBytes("é")], [0xc3, 0xa9]);
  for (const value of [1, null, undefined, [1], {}]) {
    throws(() => toBytes(value), { name: "TypeError", message: "expected a string, an ArrayBuffer or a typed array" });
  }
});

test("concat copies the chunks in order into one array of the total length", () => {
  eq([...concat([new Uint8Array([1, 2]), new Uint8Array([]), new Uint8Array([3])], 3)], [1, 2, 3]);
  eq([...concat([new Uint8Array([1])], 3)], [1, 0, 0]);
});

test("web errors are plain Errors with a name", () => {
  const error = domError("NotFoundError", "gone");
  eq([error.name, error.message, error instanceof Error], ["NotFoundError", "gone", true]);
  const abort = abortError();
  eq([abort.name, abort.message], ["AbortError", "the operation was aborted"]);
  ok(abortError() !== abort, "a new error each time");
});
