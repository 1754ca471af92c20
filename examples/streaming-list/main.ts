// A list that grows while it streams: lines arrive one by one (a timer stands in for a model or
// a child process), each render sends the kernel only the new rows, and the scroller follows the
// end. Keys keep each row's node when earlier rows are trimmed.
import { ui } from "quorvalent";
import type { Api } from "quorvalent";

const WORDS = ["parsing", "indexing", "linking", "checking", "writing"];

export function activate(api: Api) {
  const rows: { id: number; text: string }[] = [];
  let next = 1;
  const view = api.slot(
    "panel",
    () =>
      ui.column({ gap: "small" }, [
        ui.heading(`Stream (${rows.length} rows)`),
        ui.scroller(
          { followEnd: true },
          rows.map((row) => ui.text(`${row.id}. ${row.text}`, { key: row.id })),
        ),
      ]),
    { key: "stream", title: "Stream" },
  );
  const timer = setInterval(() => {
    rows.push({ id: next, text: WORDS[next % WORDS.length] });
    next += 1;
    if (rows.length > 100) rows.shift();
    view.update();
    if (next > 5) {
      clearInterval(timer);
      console.log(`streamed ${rows.length} rows`);
    }
  }, 20);
  api.onUnload(() => clearInterval(timer));
}
