// The word counter's own tests, against the bridge's in-memory fakes. Loaded as a plugin, it
// runs every case when activated and logs "ok {name}" or "failed {name}: {why}", then "done".
import * as Effect from "effect/Effect";
import type { FsService } from "quorvalent/effect";
import { testLayer } from "quorvalent/effect/testing";
import { countWords, press, presses, reset, wordsIn, wordsTool } from "./counting.ts";

function same(actual: unknown, wanted: unknown, what: string) {
  const a = JSON.stringify(actual);
  const w = JSON.stringify(wanted);
  if (a !== w) throw new Error(`${what}: got ${a}, wanted ${w}`);
}

const cases: Record<string, () => Promise<void>> = {
  "words are counted across spaces and lines": async () => {
    same([countWords(""), countWords("  one "), countWords("one two\nthree\t four")], [0, 1, 4], "counts");
  },
  "presses start at zero and are stored": async () => {
    const layer = testLayer();
    const seen = await Effect.runPromise(
      Effect.provide(Effect.all([presses, press, press, presses]), layer),
    );
    same(seen, [0, 1, 2, 2], "presses");
    same(layer.storage.get("presses"), 2, "stored");
    same(
      layer.calls.map((call) => call.method),
      ["host/storage.get", "host/storage.get", "host/storage.set", "host/storage.get", "host/storage.set", "host/storage.get"],
      "calls",
    );
  },
  "reset stores zero over what was there": async () => {
    const layer = testLayer({ storage: { presses: 7 } });
    same(await Effect.runPromise(Effect.provide(Effect.andThen(reset, presses), layer)), 0, "after reset");
  },
  "a stored count that is not a count fails to parse": async () => {
    const layer = testLayer({ storage: { presses: "many" } });
    const failure = await Effect.runPromise(Effect.provide(Effect.flip(presses), layer));
    if (failure._tag !== "ParseFailed") throw new Error(`failed with ${failure._tag}`);
    same([failure.what, failure.issues], ["storage.presses", [": Invalid input: expected number, received string"]], "failure");
  },
  "the words of a file come through the file broker": async () => {
    const layer = testLayer();
    layer.files.set("notes.md", "three small words");
    same(await Effect.runPromise(Effect.provide(wordsIn("notes.md"), layer)), 3, "words");
    same(layer.calls, [{ method: "fs.read", args: ["notes.md", undefined] }], "calls");
  },
  "a file the host refuses fails with its tagged error": async () => {
    const refused = Object.assign(new Error("no grant for fs.read"), { name: "PermissionNotGranted", permission: "fs.read" });
    const layer = testLayer({
      fs: {
        read: () => {
          throw refused;
        },
      },
    });
    const failure = await Effect.runPromise(Effect.provide(Effect.flip(wordsIn("secret.md")), layer));
    same([failure._tag, failure.message], ["PermissionNotGranted", "no grant for fs.read"], "failure");
    same(layer.calls.map((call) => call.method), ["fs.read"], "the override is logged");
  },
  "the tool answers with the path and its words": async () => {
    const layer = testLayer();
    layer.files.set("a.txt", "one two");
    // A tool's effect may use any service of the plugin's runtime; this one needs the files only.
    const run = wordsTool.run({ path: "a.txt" }, {}) as Effect.Effect<unknown, unknown, FsService>;
    const answer = await Effect.runPromise(Effect.provide(run, layer));
    same(answer, { path: "a.txt", words: 2 }, "answer");
  },
};

export async function activate() {
  let failed = 0;
  for (const name of Object.keys(cases)) {
    try {
      await cases[name]();
      console.log(`ok ${name}`);
    } catch (error) {
      failed += 1;
      console.log(`failed ${name}: ${error instanceof Error ? error.message : String(error)}`);
    }
  }
  console.log(`done: ${failed} failed`);
}
