// Fetches a text over the network through the host, reads its body chunk by chunk as it comes,
// and draws what arrived in a panel.
import { ui } from "quorvalent";

interface Response {
  status: number;
  ok: boolean;
  headers: { get(name: string): string | null };
  body: AsyncIterable<Uint8Array>;
}

interface Api {
  net: { fetch(url: string, init?: { headers?: Record<string, string> }): Promise<Response> };
  slot(slot: string, render: () => unknown, options?: { key?: string }): { update(): void };
}

const shown = { status: "fetching", bytes: 0, lines: [] as string[] };

export async function activate(api: Api) {
  const panel = api.slot(
    "panel",
    () =>
      ui.column({ gap: "small" }, [
        ui.heading("News"),
        ui.muted(`${shown.status}, ${shown.bytes} bytes`),
        ...shown.lines.map((line) => ui.text(line)),
      ]),
    { key: "news" },
  );
  const response = await api.net.fetch("https://news.example.test/today.txt", { headers: { Accept: "text/plain" } });
  shown.status = `${response.status} ${response.headers.get("content-type") ?? "no type"}`;
  const decoder = new TextDecoder();
  let text = "";
  for await (const chunk of response.body) {
    shown.bytes += chunk.length;
    text += decoder.decode(chunk, { stream: true });
    console.log(`received ${chunk.length} bytes`);
  }
  text += decoder.decode();
  shown.lines = text.split("\n").filter((line) => line !== "");
  panel.update();
}
