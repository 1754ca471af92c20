// A plugin that adds to the application's own surfaces: a command with a key binding that
// counts its runs into a context key, a slash command for the composer, a palette mode over a
// few notes, a renderer that draws search tool calls as cards, and a mention.
import { ui } from "quorvalent";

interface ToolCall {
  id: string;
  name: string;
  kind?: string;
  input?: { pattern?: string };
  status?: string;
}

interface Item {
  label: string;
  detail: string;
}

interface Api {
  command(def: { id: string; title?: string; keybinding?: string; run(api: Api): unknown }): { remove(): void };
  slash(def: {
    name: string;
    description?: string;
    inputHint?: string;
    run(input: string, context: object, api: Api): unknown;
  }): { remove(): void };
  palette: {
    provider(def: {
      id: string;
      prefix?: string;
      title?: string;
      search(query: string): Item[] | Promise<Item[]>;
      run(item: Item): unknown;
    }): { remove(): void };
  };
  toolRenderer(def: { name?: string; kind?: string; render(call: ToolCall): unknown }): void;
  mentions: { set(list: object[]): void };
  context: { set(key: string, value: unknown): Promise<unknown> };
  notify(message: string, level?: string): void;
}

const NOTES: Item[] = [
  { label: "Release checklist", detail: "what to do before a release" },
  { label: "Reading list", detail: "papers and posts to read" },
  { label: "Recipes", detail: "things to cook this week" },
];

export function activate(api: Api) {
  let runs = 0;
  api.command({
    id: "contributions.count",
    title: "Count my runs",
    keybinding: "mod+shift+k",
    run: (given) => {
      runs += 1;
      given.notify(`run ${runs} of the counting command`);
      return given.context.set("runs", runs);
    },
  });

  api.slash({
    name: "shout",
    description: "Writes the text in capitals",
    inputHint: "<text>",
    run: (input) => ({ action: "insert", text: input.toUpperCase() }),
  });

  api.palette.provider({
    id: "notes",
    prefix: "#",
    title: "Notes",
    search: (query) => {
      const wanted = query.toLowerCase();
      return NOTES.filter((note) => note.label.toLowerCase().includes(wanted));
    },
    run: (item) => api.notify(`opening ${item.label}`),
  });

  api.toolRenderer({
    kind: "search",
    render: (call) => {
      const done = call.status === "done";
      return ui.card({ title: `${call.name} ${call.input?.pattern ?? ""}` }, [
        ui.badge(done ? "done" : "running", done ? "success" : "info"),
        ui.button({ label: "Copy pattern", onClick: () => console.log(`copied ${call.input?.pattern ?? ""}`) }),
      ]);
    },
  });

  api.mentions.set([{ token: "notes", label: "My notes", detail: "the palette's notes", prompt: "See my notes in {part}." }]);
}
