// Runs a program through the host and streams its output into a panel, line by line, until
// the program exits.
import { ui } from "quorvalent";

interface Child {
  pid: number;
  stdout: { lines(): AsyncIterable<string> } | null;
  exited: Promise<{ code: number | null; signal: string | null }>;
}

interface Api {
  process: { spawn(program: string, args?: string[], options?: { cwd?: string }): Promise<Child> };
  slot(slot: string, render: () => unknown, options?: { key?: string }): { update(): void };
}

const shown = { status: "starting", lines: [] as string[] };

export async function activate(api: Api) {
  const panel = api.slot(
    "panel",
    () => ui.column({ gap: "small" }, [ui.heading("git log"), ui.muted(shown.status), ...shown.lines.map((l) => ui.text(l))]),
    { key: "log" },
  );
  const child = await api.process.spawn("git", ["log", "--oneline", "-3"]);
  shown.status = `running as ${child.pid}`;
  panel.update();
  if (child.stdout !== null) {
    for await (const line of child.stdout.lines()) {
      shown.lines.push(line);
      console.log(`out: ${line}`);
      panel.update();
    }
  }
  const { code, signal } = await child.exited;
  shown.status = signal === null ? `exited with ${code}` : `ended by ${signal}`;
  panel.update();
}
