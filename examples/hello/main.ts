// A small plugin: greets the host, answers events, counts them, and draws a panel with a
// counter that its button moves.
import { ui } from "quorvalent";
import greeting from "./greeting.json";

interface HostEvent {
  event: string;
  [key: string]: unknown;
}

interface ViewContext {
  state: { clicks?: number };
  update(): void;
}

interface Api {
  plugin: string;
  on(event: string, fn: (e: HostEvent) => void): unknown;
  slot(slot: string, render: (context: ViewContext) => unknown, options?: { key?: string }): unknown;
}

let seen: number = 0;

export function activate(api: Api) {
  console.log(`${greeting.text}, I am ${api.plugin}`);
  api.on("*", (event: HostEvent) => {
    seen += 1;
    console.info(`event ${seen}: ${event.event}`);
  });
  api.slot(
    "panel",
    ({ state, update }) =>
      ui.column({ gap: "small" }, [
        ui.heading(greeting.text),
        ui.text(`clicked ${state.clicks ?? 0} times`),
        ui.button({
          label: "Click me",
          onClick: (payload: { by?: number } | undefined) => {
            state.clicks = (state.clicks ?? 0) + (payload?.by ?? 1);
            update();
          },
        }),
      ]),
    { key: "counter" },
  );
}
