// @prelude sources
// Grant checks: a call the plugin has no grant for fails at once, without asking the host.
import { eq, ok, throws, rejects } from "./support/assert.js";
import { has, refusal, needing, callError } from "../../src/prelude/rpc.js";
import { onUnload } from "../../src/prelude/disposers.js";

test("has reads the permission part of each grant", () => {
  host.glue.configure('{"plugin":"p","grants":["fs.read:/home","net","process.any"]}');
  const cases = [["fs.read", true], ["net", true], ["process.any", true], ["process", false],
    ["fs.read:/home", false], ["env", false]];
  for (const [permission, expected] of cases) eq(has(permission), expected, permission);
});

test("a refusal names the plugin and the permission", () => {
  host.glue.configure('{"plugin":"p","grants":[]}');
  const error = refusal("fs.write");
  eq([error.name, error.message, error.permission, "code" in error, "scope" in error],
    ["PermissionNotGranted", "PermissionNotGranted: p has no grant for fs.write", "fs.write", false, false]);
});

test("needing runs the work only when granted", async () => {
  host.glue.configure('{"plugin":"p","grants":["env"]}');
  let ran = 0;
  const work = () => {
    ran++;
    return Promise.resolve("done");
  };
  eq(await needing("env", work), "done");
  await rejects(needing("net", work), { name: "PermissionNotGranted", permission: "net" });
  eq(ran, 1);
  eq(host.take(), [], "nothing asks the host");
});

test("callError copies a tag's fields and nothing else without one", () => {
  const tagged = callError({ _tag: "Busy", message: "m", code: 1, permission: "x", scope: "y", retry: 3 });
  eq([tagged.name, tagged.tag, tagged.message, tagged.retry, "code" in tagged, "permission" in tagged],
    ["Busy", "Busy", "m", 3, false, false]);
  const plain = callError({ code: "Other", message: "n", retry: 3, scope: "s" });
  eq([plain.name, plain.message, "retry" in plain, plain.scope, "code" in plain], ["Error", "n", false, "s", false]);
  eq(callError({}).message, "");
});

test("onUnload used from inside the prelude's modules behaves as api.onUnload", () => {
  throws(() => onUnload(null), { name: "TypeError" });
  ok(typeof onUnload(() => {}) === "function", "a remover");
});
