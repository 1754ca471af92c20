#pragma once
// A small prelude for end-to-end tests of the group, handed to the process in QPH_TEST_PRELUDE.
// It answers JSON-RPC requests itself:
//   "initialize"  -> {"plugin":name,"loads":n,"activated":bool}: n counts the loads this runtime saw,
//                    so a test can tell a reload in the same thread from a fresh thread;
//   "test/eval"   -> the value of params.code, evaluated as a script (loops, allocations, sends);
//   anything else -> an error -32601.
// It notifies "test/app_state" with each application state it is given after the load, and
// "test/unloaded" when unloaded. A plugin's activate(api) gets api.send(value), and code run by
// "test/eval" has send(value), which sends a value as a JSON-RPC text.
#include <string>

namespace quorvalent::testing {

inline const std::string group_test_prelude = R"JS(
const send = __send;
for (const name of ["__send", "__mark_dirty", "__changed", "__view_id", "__timer_set", "__timer_clear", "__now",
                    "__utf8_encode", "__utf8_decode", "__b64_encode", "__b64_decode", "__random_bytes", "__feature",
                    "__view_tree", "__view_diff"]) {
  delete globalThis[name];
}
const self = { plugin: "", loads: 0, activated: false };
const out = (value) => send(JSON.stringify(value));
const notify = (method, params) => out({ jsonrpc: "2.0", method, params });
// For code run by "test/eval".
globalThis.send = out;
globalThis.__glue = {
  configure(json) { self.plugin = JSON.parse(json).plugin; self.loads += 1; self.activated = false; },
  // The state a load hands over is not announced, only later changes.
  appState(json) { if (self.activated) notify("test/app_state", { state: JSON.parse(json) }); },
  activate(ns) {
    if (typeof ns.activate === "function") ns.activate({ send: out });
    self.activated = true;
  },
  settingsView() {},
  unload(reloading) { notify("test/unloaded", { reloading }); },
  release() {},
  message(text) {
    const message = JSON.parse(text);
    if (message.id === undefined) return 0;
    let result;
    if (message.method === "initialize") {
      result = { plugin: self.plugin, loads: self.loads, activated: self.activated };
    } else if (message.method === "test/eval") {
      result = (0, eval)(message.params.code);
    } else {
      out({ jsonrpc: "2.0", id: message.id, error: { code: -32601, message: "no such method" } });
      return 0;
    }
    out({ jsonrpc: "2.0", id: message.id, result: result === undefined ? null : result });
    return 0;
  },
  render() { return undefined; },
  list() { return "[]"; },
  timer() {},
  settled() { return true; },
};
export const ui = "test";
)JS";

}  // namespace quorvalent::testing
