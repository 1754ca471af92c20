// A small plugin: greets the host, answers events, and counts them.
import greeting from "./greeting.json";

interface HostEvent {
  event: string;
  [key: string]: unknown;
}

let seen: number = 0;

export function activate(api: { plugin: string; on(event: string, fn: (e: HostEvent) => void): unknown }) {
  console.log(`${greeting.text}, I am ${api.plugin}`);
  api.on("*", (event: HostEvent) => {
    seen += 1;
    console.info(`event ${seen}: ${event.event}`);
  });
}
