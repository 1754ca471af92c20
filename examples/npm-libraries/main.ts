// Uses two libraries from npm, bundled by scripts/pack-plugin: yaml reads a settings text and
// writes it back, nanoid names each entry. A view lists the entries.
import { parse, stringify } from "yaml";
import { nanoid } from "nanoid";
import { ui } from "quorvalent";
import type { Api } from "quorvalent";

interface Entry {
  id: string;
  name: string;
  tags: string[];
}

const SOURCE = `
bookmarks:
  - name: release notes
    tags: [docs, weekly]
  - name: build status
    tags: [ci]
`;

export function activate(api: Api) {
  const document = parse(SOURCE) as { bookmarks: { name: string; tags: string[] }[] };
  const entries: Entry[] = document.bookmarks.map((b) => ({ id: nanoid(8), name: b.name, tags: b.tags }));
  console.log(`read ${entries.length} bookmarks; ids of ${entries.map((e) => e.id.length).join(" and ")} characters`);
  console.log(stringify({ first: entries[0].name, tags: entries[0].tags }).trim().replace(/\n/g, "; "));
  api.slot(
    "panel",
    () =>
      ui.list({
        items: entries.map((entry) => ({ id: entry.id, label: entry.name, detail: entry.tags.join(", ") })),
      }),
    { key: "bookmarks", title: "Bookmarks" },
  );
}
