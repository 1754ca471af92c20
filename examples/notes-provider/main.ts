// Provides the "notes" service: notes kept in memory, an event for each one added, and the
// declared NotFound error for an id it does not know.
import { serviceError, type ServiceImplementation, type ServicesApi } from "quorvalent/services";
import { Notes } from "./contract.ts";

const notes = new Map<number, string>();

export async function activate(api: { services: ServicesApi }) {
  let added = (_id: number, _text: string) => {};
  const impl: ServiceImplementation<typeof Notes> = {
    add: ({ text }, { caller }) => {
      const id = notes.size + 1;
      notes.set(id, text);
      console.info(`${caller.plugin ?? "someone"} added note ${id}`);
      added(id, text);
      return { id };
    },
    read: ({ id }) => {
      const text = notes.get(id);
      if (text === undefined) serviceError(Notes, "read", "NotFound", { id });
      return { id, text };
    },
  };
  const handle = await api.services.provide(Notes, impl);
  added = (id, text) => handle.emit("added", { id, text });
}
