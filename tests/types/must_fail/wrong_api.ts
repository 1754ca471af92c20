// The api object has the members it declares, with their arguments and answers.
import type { Api } from "quorvalent";

export async function activate(api: Api) {
  // @fails TS2339
  api.fetch("https://example.com/");
  // @fails TS2554
  api.notify();
  // @fails TS2322
  const lines: string[] = await api.env.get("HOME");
  // @fails TS2322
  api.slot("panel", (context) => context.state.count.toFixed(), { order: "first" });
  // @fails TS2339
  api.tools.register({ name: "t", run: () => "ok" }).dispose();
  // @fails TS2769
  api.hooks.on("before_lunch", () => undefined);
  return lines;
}
