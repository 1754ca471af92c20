// @prelude sources
// The feature table: every row says exactly what its module handles, and a feature stays
// untouched (no module state, nothing listed) until something needs it.
import { eq, ok } from "./support/assert.js";
import { FEATURES, API_MEMBERS } from "../../src/prelude/features/table.js";
import { stateIfTouched, stateOf } from "../../src/prelude/features/runtime.js";

const keys = (object) => Object.keys(object ?? {}).sort();

test("each row names what its module handles, and nothing else", () => {
  for (const row of FEATURES) {
    const feature = row.load();
    eq(feature.name, row.name, "module and row share a name");
    eq(keys(feature.requests), [...(row.requests ?? [])].sort(), `${row.name} requests`);
    eq(keys(feature.prefixes), [...(row.prefixes ?? [])].sort(), `${row.name} prefixes`);
    eq(keys(feature.notifications), [...(row.notifications ?? [])].sort(), `${row.name} notifications`);
    eq(keys(feature.lists), [...(row.kinds ?? [])].sort(), `${row.name} kinds`);
    eq(keys(feature.api), [...(row.api ?? [])].sort(), `${row.name} api members`);
    for (const member of row.api ?? []) ok(API_MEMBERS.includes(member), `${member} has its place in the api`);
  }
});

test("no two rows claim one method, kind or api member", () => {
  const seen = new Map();
  for (const row of FEATURES) {
    for (const field of ["requests", "prefixes", "notifications", "kinds", "api"]) {
      for (const name of row[field] ?? []) {
        const key = `${field}:${name}`;
        ok(!seen.has(key), `${key} is claimed by ${seen.get(key)} and ${row.name}`);
        seen.set(key, row.name);
      }
    }
  }
});

test("an idle plugin touches no feature; a request for one wakes only that one", () => {
  host.load(() => {});
  host.take();
  host.message({ jsonrpc: "2.0", id: 1, method: "initialize", params: {} });
  eq(host.glue.list("commands"), "[]");
  eq(FEATURES.filter((row) => stateIfTouched(row.name) !== undefined).map((row) => row.name), []);
  host.message({ jsonrpc: "2.0", id: 2, method: "agents/list", params: {} });
  eq(FEATURES.filter((row) => stateIfTouched(row.name) !== undefined).map((row) => row.name), ["agents"]);
});

test("unload forgets a feature without an unload of its own, and keeps one that has it", () => {
  host.load(() => {});
  stateOf("hooks").after_turn.push(() => {});
  stateOf("streams").streams.set("s", {});
  host.glue.unload(false);
  eq(stateIfTouched("hooks"), undefined);
  eq(stateIfTouched("streams").streams.size, 1);
});
