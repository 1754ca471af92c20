#pragma once
// A small prelude for runtime tests: it takes the natives like the real one, and its glue traces
// every call through __send as {"trace":name,"args":[...]} before doing something scriptable.
// Tests drive it with messages of the method "eval", whose code runs in the message turn; the
// code's value is the message's result (1 makes it an agent event).
//   views[id] = (commit) => text | undefined   what render returns for a view
//   lists[kind] = [...]                        what list returns, as JSON text
//   hooks[name] = fn                           replaces the default of a glue function
//   settledValue                               what settled returns (true by default)
// Its configure takes ten view ids, so after a first load with a base of 0 views 1 to 10 are the
// plugin's.
#include <string_view>

namespace quorvalent::runtime::testing {

inline constexpr std::string_view test_prelude = R"JS(
const natives = {
  send: __send, markDirty: __mark_dirty, changed: __changed, timerSet: __timer_set,
  timerClear: __timer_clear, now: __now, utf8Encode: __utf8_encode, utf8Decode: __utf8_decode,
  b64Encode: __b64_encode, b64Decode: __b64_decode, randomBytes: __random_bytes, feature: __feature,
  viewId: __view_id,
};
for (const name of ["__send", "__mark_dirty", "__changed", "__view_id", "__timer_set", "__timer_clear", "__now",
                    "__utf8_encode", "__utf8_decode", "__b64_encode", "__b64_decode", "__random_bytes", "__feature",
                    "__view_tree", "__view_diff"]) {
  delete globalThis[name];
}
globalThis.natives = natives;
globalThis.views = {};
globalThis.lists = {};
globalThis.hooks = {};
globalThis.settledValue = true;
globalThis.send = (value) => natives.send(JSON.stringify(value));

function traced(name, fallback) {
  return (...args) => {
    natives.send(JSON.stringify({trace: name, args: args.map(a => typeof a === "object" ? "namespace" : a)}));
    return (hooks[name] ?? fallback)(...args);
  };
}

globalThis.__glue = {
  configure: traced("configure", () => { for (let i = 0; i < 10; i++) natives.viewId(); }),
  appState: traced("appState", () => {}),
  activate: traced("activate", (ns) => { if (ns.activate) ns.activate(); }),
  settingsView: traced("settingsView", (ns) => { if (ns.default) ns.default(); }),
  unload: traced("unload", () => {}),
  release: traced("release", () => {}),
  message: traced("message", (text) => {
    const message = JSON.parse(text);
    if (message.method === "eval") return (0, eval)(message.params.code);
    return 0;
  }),
  render: traced("render", (id, commit) => views[id] ? views[id](commit) : undefined),
  list: traced("list", (kind) => JSON.stringify(lists[kind] ?? [])),
  timer: traced("timer", () => {}),
  settled: traced("settled", () => settledValue),
};
export const ui = "test";
)JS";

}  // namespace quorvalent::runtime::testing
