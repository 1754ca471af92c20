// A settings form validated with zod: each field is checked as it is typed, errors show under
// the form, and only a valid form is saved (api.settings.set).
import { z } from "zod";
import { ui } from "quorvalent";
import type { Api } from "quorvalent";

const Settings = z.object({
  name: z.string().trim().min(1, "a name is needed"),
  homepage: z.url("the homepage must be a URL"),
  retries: z.coerce.number().int().min(0).max(10),
});

type Draft = { name: string; homepage: string; retries: string };

export function activate(api: Api) {
  const saved = Settings.safeParse(api.settings.get());
  api.slot<{ draft?: Draft; status?: string }>(
    "settings",
    ({ state, update }) => {
      state.draft ??= saved.success
        ? { ...saved.data, retries: String(saved.data.retries) }
        : { name: "", homepage: "https://example.com/", retries: "3" };
      const draft = state.draft;
      const checked = Settings.safeParse(draft);
      const problems = checked.success ? [] : checked.error.issues.map((i) => `${i.path.join(".")}: ${i.message}`);
      const field = (label: string, key: keyof Draft) =>
        ui.setting({ label }, [
          ui.input({
            value: draft[key],
            onChange: (text) => {
              draft[key] = text;
              update();
            },
          }),
        ]);
      return ui.column({ gap: "medium" }, [
        ui.heading("Settings"),
        field("Name", "name"),
        field("Homepage", "homepage"),
        field("Retries", "retries"),
        ...problems.map((p) => ui.text(p, { tone: "danger" })),
        ui.button({
          label: "Save",
          disabled: !checked.success,
          onClick: async () => {
            if (!checked.success) return;
            for (const [key, value] of Object.entries(checked.data)) await api.settings.set(key, value);
            state.status = "saved";
            update();
          },
        }),
        state.status ? ui.muted(state.status) : null,
      ]);
    },
    { key: "settings-form" },
  );
  console.log(`settings ${saved.success ? "are valid" : "need attention"}`);
}
