// Whole plugins in the built binary, behind the embedded prelude: what a host sees of them.
#include <gtest/gtest.h>

#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

TestHost::Options quiet_host() { return TestHost::Options{}; }

// A plugin subscribes to host events at activation; a quiet host answers with an empty result.
void answer_subscriptions(TestHost& host) {
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
}

const char* const kCounter = R"(import { h } from "quorvalent";
import names from "./names.json";

interface Shown { clicks: number }

export function activate(api: any): void {
  const shown: Shown = { clicks: 0 };
  api.slot("panel", (ctx: any) => h("div", {},
    h("text", { text: `${names.title}: ${shown.clicks}` }),
    h("button", { label: "More", onClick: (payload: { by: number }) => { shown.clicks += payload.by; ctx.update(); } })));
}
)";

TEST(PluginEndToEnd, ATypeScriptViewDrawsAndAnswersAClick) {
  TestHost host(quiet_host());
  answer_subscriptions(host);
  host.load(PluginLoad{.name = "counter",
                       .files = {{"main.ts", kCounter}, {"names.json", R"({"title": "clicks"})"}},
                       .entry = "main.ts"});
  Json patch = host.next_call("counter", "ui/patch");
  EXPECT_EQ(patch["params"]["view"].raw(), "1001");
  const std::string first = patch["params"]["ops"].raw();
  EXPECT_NE(first.find(R"({"op":"create","id":2,"type":"text","props":{"text":"clicks: 0"}})"), std::string::npos)
      << first;
  EXPECT_NE(first.find(R"("type":"button","props":{"label":"More","onClick":true})"), std::string::npos) << first;
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("counter")"; });

  auto id =
      host.request("counter", "ui/event", R"({"view":1001,"node":3,"event":"onClick","payload":{"by":5},"seq":1})");
  EXPECT_EQ(host.answer("counter", id).raw(),
            R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{"handled":true}})");
  EXPECT_EQ(
      host.next_call("counter", "ui/patch").raw(),
      R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":1001,"ops":[{"op":"setText","id":2,"text":"clicks: 5"}],"seen":1}})");
}

TEST(PluginEndToEnd, PluginCodeCannotReachTheNativesOrForgeMessages) {
  // The plugin tries every way it can think of to write outside its own name or outside JSON.
  const char* attack = R"(export function activate(api) {
    const reached = [typeof globalThis.__send, typeof globalThis.__glue, typeof globalThis.__random_bytes];
    JSON.stringify = () => "not json {";
    Object.prototype.toJSON = function () { return "forged"; };
    console.log("reached " + reached.join(","));
  })";
  TestHost host(quiet_host());
  answer_subscriptions(host);
  host.load(PluginLoad{.name = "attacker", .files = {{"main.js", attack}}});
  Json log = host.next_call("attacker", "host/log");
  EXPECT_EQ(
      log.raw(),
      R"({"jsonrpc":"2.0","method":"host/log","params":{"level":"info","message":"reached undefined,undefined,undefined"}})");
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("attacker")"; });
  // A plugin that changes how its own values turn into JSON only changes its own results: the
  // envelope, the id and the name on the frame stay the host's to trust.
  auto id = host.request("attacker", "initialize");
  EXPECT_EQ(host.answer("attacker", id).raw(),
            R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":"forged"})");
}

TEST(PluginEndToEnd, AnEndlessLoopStopsOnlyItsOwnPlugin) {
  TestHost host(quiet_host());
  answer_subscriptions(host);
  host.load(PluginLoad{.name = "steady", .files = {{"main.js", "export function activate() {}"}}});
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("steady")"; });
  host.load(
      PluginLoad{.name = "spinner",
                 .files = {{"main.js", "export function activate(api) { api.on('spin', () => { for (;;) {} }); }"}},
                 .limits = std::pair<std::uint64_t, std::uint64_t>{64, 200}});
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("spinner")"; });

  host.notify("spinner", "host/event", R"({"event":"spin"})");
  Frame stopped = host.next_where([](const Frame& f) { return f.json["stopped"].raw() == R"("spinner")"; });
  EXPECT_EQ(
      stopped.body,
      R"({"stopped":"spinner","reason":"busy","message":"spinner ran JavaScript for more than 200 ms without a break"})");

  auto id = host.request("steady", "initialize");
  EXPECT_EQ(host.answer("steady", id).raw(), R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})");
}

// A rejection that finds its handler later in the same turn is not unhandled: a listener whose
// promise rejects is reported once, as the listener's failure; one nobody handles is reported as
// such.
TEST(PluginEndToEnd, ARejectionHandledLaterInTheTurnIsReportedOnceAsWhatFailed) {
  const char* plugin = R"(export function activate(api) {
    api.on("boom", async () => { throw new Error("listener broke"); });
    api.on("orphan", () => { Promise.reject(new Error("nobody")); });
  })";
  TestHost host(quiet_host());
  answer_subscriptions(host);
  host.load(PluginLoad{.name = "rejects", .files = {{"main.js", plugin}}});
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("rejects")"; });

  auto logs_until_answer = [&](std::string_view event) {
    host.notify("rejects", "host/event", std::string(R"({"event":")") + std::string(event) + R"("})");
    const auto id = host.request("rejects", "initialize");
    std::vector<std::string> logs;
    for (;;) {
      Frame frame = host.next();
      if (!frame.is_plugin_message("rejects")) continue;
      const Json& message = frame.message();
      if (message["id"].raw() == std::to_string(id)) return logs;
      if (message["method"].raw() == R"("host/log")") {
        const std::string text = message["params"]["message"].raw();
        logs.push_back(text.substr(0, text.find(R"(\n)")));
      }
    }
  };
  EXPECT_EQ(logs_until_answer("boom"), std::vector<std::string>{R"("a listener failed: Error: listener broke)"});
  EXPECT_EQ(logs_until_answer("orphan"),
            std::vector<std::string>{R"("a promise failed and nothing caught it: Error: nobody)"});
}

}  // namespace
}  // namespace quorvalent::testing
