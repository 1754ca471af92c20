// What the word counter does, as effects over the bridge's services: the main module wires them
// into the application, and main.test.ts runs them against the in-memory fakes.
import * as Effect from "effect/Effect";
import { z } from "zod";
import { Fs, Storage, type EffectTool } from "quorvalent/effect";

const Count = z.number().int().min(0);

// How many times the button was pressed, kept across restarts.
export const presses = Effect.map(
  Effect.flatMap(Storage, (storage) => storage.get("presses", Count)),
  (stored) => stored ?? 0,
);

export const press = Effect.gen(function* () {
  const storage = yield* Storage;
  const next = (yield* presses) + 1;
  yield* storage.set("presses", next);
  return next;
});

export const reset = Effect.flatMap(Storage, (storage) => storage.set("presses", 0));

export function countWords(text: string): number {
  const words = text.trim().split(/\s+/u);
  return words.length === 1 && words[0] === "" ? 0 : words.length;
}

// The words of one file; a file the host cannot read fails with its HostError.
export const wordsIn = (path: string) =>
  Effect.map(
    Effect.flatMap(Fs, (fs) => fs.read(path)),
    (text) => countWords(typeof text === "string" ? text : ""),
  );

const Input = z.object({ path: z.string().min(1) });
const Output = z.object({ path: z.string(), words: z.number().int() });

// A tool for the application's agents: the words of a file of the workspace.
export const wordsTool: EffectTool<typeof Input, typeof Output> = {
  name: "count_words",
  description: "Counts the words of a file",
  input: Input,
  output: Output,
  run: ({ path }) => Effect.map(wordsIn(path), (words) => ({ path, words })),
};
