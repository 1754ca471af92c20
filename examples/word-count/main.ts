// A plugin written end to end with the effect bridge: its activation is one effect program that
// draws a view, registers a tool and a command, and follows host events, and everything it made
// goes away when the plugin unloads.
import { ui } from "quorvalent";
import * as Effect from "effect/Effect";
import * as Stream from "effect/Stream";
import { Commands, Events, Notify, Tools, Views, runPlugin } from "quorvalent/effect";
import { press, presses, reset, wordsIn, wordsTool } from "./counting.ts";

const program = Effect.gen(function* () {
  const views = yield* Views;
  const notify = yield* Notify;
  let count = yield* presses;

  yield* views.slot(
    "panel",
    ({ update, run }) =>
      ui.column({ gap: "small" }, [
        ui.text(`pressed ${count} times`),
        ui.button({
          label: "Press",
          onClick: () =>
            run(
              Effect.map(press, (next) => {
                count = next;
                update();
              }),
            ),
        }),
      ]),
    { key: "presses", title: "Word count" },
  );

  yield* (yield* Tools).register(wordsTool);
  yield* (yield* Commands).register(
    "word-count.reset",
    Effect.andThen(reset, notify.info("the press count starts again")),
    { title: "Reset the press count" },
  );

  // Each saved file's words, told to the user; a file that cannot be read is told as well.
  const saved = (yield* Events).stream("file_saved");
  yield* Effect.forkScoped(
    Stream.runForEach(saved, (event) => {
      const path = String(event.path);
      return Effect.matchEffect(wordsIn(path), {
        onSuccess: (words) => notify.info(`${path}: ${words} words`),
        onFailure: (error) => notify.warning(`${path}: ${error.message}`),
      });
    }),
  );
  console.log("word-count is ready");
});

export const activate = runPlugin(program);
