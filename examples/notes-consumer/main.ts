// Uses the "notes" service whenever a provider runs: listens to its events, adds a note, reads it
// back, and asks for one that does not exist to show a declared error coming back typed.
import type { ServiceClient, ServicesApi } from "quorvalent/services";
import type { Notes } from "./contract.ts";

async function tour(notes: ServiceClient<typeof Notes>) {
  const { id } = await notes.add({ text: "buy milk" });
  const note = await notes.read({ id });
  console.log(`note ${note.id} reads ${JSON.stringify(note.text)}`);
  const missing = await notes.read.result({ id: 99 });
  if (!missing.ok) console.log(`no note 99 (${missing.error._tag})`);
}

export function activate(api: { services: ServicesApi }) {
  api.services.when("notes", (notes?: ServiceClient<typeof Notes>) => {
    if (notes === undefined) return;
    const off = notes.on("added", ({ id, text }) => console.log(`added note ${id}: ${JSON.stringify(text)}`));
    tour(notes).catch((error) => console.error(`the tour failed: ${error.message}`));
    return off;
  });
}
