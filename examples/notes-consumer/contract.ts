// The contract of the "notes" service, shared word for word by its provider and its consumers:
// each plugin carries its own copy, and the host checks calls against the JSON Schemas that
// defineService derives from it.
import { z } from "zod";
import { defineService } from "kestrelvane/services";

export const Notes = defineService("notes", "1.0.0", {
  methods: {
    add: { params: z.object({ text: z.string().min(1) }), result: z.object({ id: z.number().int() }) },
    read: {
      params: z.object({ id: z.number().int() }),
      result: z.object({ id: z.number().int(), text: z.string() }),
      errors: [z.object({ _tag: z.literal("NotFound"), id: z.number().int() })],
    },
  },
  events: { added: z.object({ id: z.number().int(), text: z.string() }) },
});
