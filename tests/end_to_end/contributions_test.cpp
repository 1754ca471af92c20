// A plugin's commands, slash commands, tool renderers and tool views, palette modes, mentions and
// context keys through the built binary, with the test host playing the kernel.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

void answer_subscriptions(TestHost& host) {
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
}

// Answers and other frames with no string method give an empty string, which is how methods_of
// shows an answer.
std::string method_of(const Frame& frame) {
  const Json& method = frame.message()["method"];
  return method.type() == Json::Type::string ? method.str() : std::string();
}

// The frames up to (not including) the first one `wanted` accepts, which is taken too and
// handed to `found` when given.
std::vector<Frame> frames_until(TestHost& host, const std::function<bool(const Frame&)>& wanted,
                                Frame* found = nullptr) {
  // Blocks on host.next() with no bound until a wanted frame arrives; the accepted frame is never
  // in the returned list.
  std::vector<Frame> before;
  for (;;) {
    Frame frame = host.next();
    if (wanted(frame)) {
      if (found != nullptr) *found = std::move(frame);
      return before;
    }
    before.push_back(std::move(frame));
  }
}

bool is_loaded(const Frame& frame, std::string_view plugin) {
  // The type is checked first, so str() is read only from a string member.
  return frame.json["loaded"].type() == Json::Type::string && frame.json["loaded"].str() == plugin;
}

// Everything the plugin writes up to the answer of a request sent now, which comes after every
// message the plugin was handed before it and the flush of each.
std::vector<Frame> up_to_fence(TestHost& host, std::string_view plugin) {
  // initialize serves as a fence: its answer is matched by id.
  const auto id = host.request(plugin, "initialize");
  return frames_until(host, [&](const Frame& frame) {
    const Json& message = frame.message();
    // Having no method tells the answer apart from a request the plugin sends with the same id.
    return frame.is_plugin_message(plugin) && !message.has("method") && message["id"].raw() == std::to_string(id);
  });
}

// Only plugin frames are kept; answers appear as empty strings.
std::vector<std::string> methods_of(const std::vector<Frame>& frames) {
  std::vector<std::string> methods;
  for (const Frame& frame : frames) {
    if (frame.is_plugin_message()) methods.push_back(method_of(frame));
  }
  return methods;
}

std::string result_of(TestHost& host, std::string_view plugin, std::string_view method, std::string_view params) {
  const auto id = host.request(plugin, method, params);
  const Json answer = host.answer(plugin, id);
  // Gives the raw result, or the raw error when there is none, so a test compares against either
  // with one string.
  return answer.has("result") ? answer["result"].raw() : answer["error"].raw();
}

// The first "host/log" message's text, of the given level.
std::string next_log(TestHost& host, std::string_view plugin, std::string_view level) {
  // Logs of other levels are passed over.
  for (;;) {
    Json log = host.next_call(plugin, "host/log");
    if (log["params"]["level"].str() == level) return log["params"]["message"].str();
  }
}

// With no newline, find gives npos, and substr then keeps the whole text.
std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

const char* const kDeclared =
    R"("declared":{"commands":["demo.count","demo.fail","demo.more","demo.extra","demo.show"],"settings":null,"settingsView":null})";

// One plugin that contributes one of everything, and a command that shows what it reads back.
const char* const kContributor = R"(import { ui } from "quorvalent";

export function activate(api: any): void {
  let runs = 0;
  api.command({ id: "demo.count", title: "Count", keybinding: "mod+k", run: (given: any) => {
    runs += 1;
    given.context.set("runs", runs);
  } });
  api.command({ id: "demo.fail", run: () => { throw new Error("command broke"); } });
  api.command({ id: "demo.more", title: "More", run: () => {
    api.command({ id: "demo.extra", run() {} });
    api.command({ id: "demo.extra", title: "Extra", run() {} });
    api.palette.provider({ id: "late", search: () => [], run() {} });
  } });
  api.command({ id: "demo.show", run: () => {
    console.log(JSON.stringify({
      slash: api.slashCommands().map((s: any) => s.plugin + ":" + s.name),
      renderers: api.toolRenderers().map((r: any) => r.plugin + ":" + (r.name ?? r.kind)),
      mentions: api.mentions.list().map((m: any) => m.plugin + ":" + m.token + ":" + Object.isFrozen(m)),
      card: api.renderTool({ id: 9, name: "ls" }),
    }));
  } });
  api.slash({ name: "shout", description: "Shouts", inputHint: "<text>",
    run: (input: string) => ({ action: "insert", text: input.toUpperCase() }) });
  api.slash({ name: "relay", run: (input: string, context: any, given: any) => given.runSlash("remote", input, context) });
  api.toolRenderer({ kind: "search", render: (call: any) => ui.button({
    label: `${call.name}: ${call.status ?? "running"}`,
    onClick: () => console.log(`clicked ${call.id}`),
  }) });
  api.toolRenderer({ name: "bad", render: () => { throw new Error("cannot draw"); } });
  api.palette.provider({ id: "files", prefix: "/", title: "Files",
    search: async (query: string) => query === "boom" ? Promise.reject(new Error("index gone")) :
      query === "junk" ? "not a list" : [{ label: query + ".md" }],
    run: (item: any) => console.log(`picked ${item.label}`) });
  api.mentions.set([{ token: "readme", label: "README", prompt: "read {token}" }]);
}
)";

PluginLoad contributor() {
  // The entry is a TypeScript file, named explicitly.
  return PluginLoad{
      .name = "demo", .files = {{"main.ts", kContributor}}, .entry = "main.ts", .extra_members = kDeclared};
}

TEST(Contributions, TheFirstLoadAnnouncesEachRegistryOnceInItsListForm) {
  TestHost host;
  answer_subscriptions(host);
  host.load(contributor());
  // Collects everything before the load report, so what is announced during activation can be
  // checked.
  const auto frames = frames_until(host, [](const Frame& f) { return is_loaded(f, "demo"); });
  std::vector<std::string> announced;
  for (const Frame& frame : frames) {
    if (frame.is_plugin_message("demo") && method_of(frame) != "host/events.subscribe") announced.push_back(frame.body);
  }
  const std::string head = R"({"plugin":"demo","message":{"jsonrpc":"2.0","method":)";
  // Five kinds, each once, in this order. A command without a title shows its id, and the
  // keybinding is not sent; a slash command without a description gets "" and inputHint null; a
  // renderer lists whichever of name and kind it lacks as null; a mention's id is its token; a
  // palette provider lists only id, prefix and title.
  EXPECT_EQ(
      announced,
      (std::vector<std::string>{
          head +
              R"("ui/commands","params":{"commands":[{"id":"demo.count","title":"Count"},{"id":"demo.fail","title":"demo.fail"},{"id":"demo.more","title":"More"},{"id":"demo.show","title":"demo.show"}]}}})",
          head +
              R"("ui/slash","params":{"commands":[{"name":"shout","description":"Shouts","inputHint":"<text>"},{"name":"relay","description":"","inputHint":null}]}}})",
          head +
              R"("ui/tool_renderers","params":{"renderers":[{"name":null,"kind":"search"},{"name":"bad","kind":null}]}}})",
          head +
              R"("ui/mentions","params":{"mentions":[{"id":"readme","token":"readme","label":"README","prompt":"read {token}"}]}}})",
          head + R"("ui/palette","params":{"providers":[{"id":"files","prefix":"/","title":"Files"}]}}})",
      }));
}

TEST(Contributions, ACommandOutsideTheManifestFailsTheLoad) {
  TestHost host;
  answer_subscriptions(host);
  host.load(PluginLoad{.name = "odd",
                       .files = {{"main.js", "export function activate(api) { api.command({ id: 'x', run() {} }); }"}},
                       .extra_members = R"("declared":{"commands":["y"]})"});
  const Frame loaded = host.next_where([](const Frame& f) { return is_loaded(f, "odd"); });
  // first_line drops whatever follows the first line of the error text.
  EXPECT_EQ(first_line(loaded.json["error"].str()),
            "Error: the command x is not in the manifest: declare it in contributes.commands");
}

TEST(Contributions, CommandsRunOnTheKernelsRequestAndChangesAnnounceOncePerFlush) {
  TestHost host;
  answer_subscriptions(host);
  host.on_request("kernel/context.set", [](std::string_view, const Json&) { return std::string("{}"); });
  host.load(contributor());
  host.next_where([](const Frame& f) { return is_loaded(f, "demo"); });

  // The command's own call goes out before the answer: the run is not awaited, but it starts first.
  auto id = host.request("demo", "ui/run_command", R"({"id":"demo.count"})");
  // The command's context.set reaches the host before the answer to the run.
  EXPECT_EQ(host.next_call("demo", "kernel/context.set")["params"].raw(), R"({"key":"runs","value":1})");
  EXPECT_EQ(host.answer("demo", id)["result"].raw(), R"({"ran":true})");
  // command/run answers an empty object, where ui/run_command answers {"ran":true}.
  id = host.request("demo", "command/run", R"({"id":"demo.count"})");
  EXPECT_EQ(host.next_call("demo", "kernel/context.set")["params"].raw(), R"({"key":"runs","value":2})");
  EXPECT_EQ(host.answer("demo", id)["result"].raw(), "{}");
  // An unknown command gives ran false on one method and an empty object on the other, never an
  // error.
  EXPECT_EQ(result_of(host, "demo", "ui/run_command", R"({"id":"demo.missing"})"), R"({"ran":false})");
  EXPECT_EQ(result_of(host, "demo", "command/run", R"({"id":"demo.missing"})"), "{}");

  // A failing command is answered first, then logged; the others keep working.
  id = host.request("demo", "ui/run_command", R"({"id":"demo.fail"})");
  // The failing command still answers ran true; its error is logged at error level.
  EXPECT_EQ(first_line(next_log(host, "demo", "error")), "the command demo.fail failed: Error: command broke");
  EXPECT_EQ(host.answer("demo", id)["result"].raw(), R"({"ran":true})");
  EXPECT_EQ(result_of(host, "demo", "ui/run_command", R"({"id":"demo.count"})"), R"({"ran":true})");

  // Three registrations of two kinds in one run: each kind announced once, after the answer.
  id = host.request("demo", "ui/run_command", R"({"id":"demo.more"})");
  // Everything demo.more caused, up to the fence.
  const auto frames = up_to_fence(host, "demo");
  std::vector<std::string> methods = methods_of(frames);
  std::erase(methods, "kernel/context.set");
  // The empty string is the answer, first; then one ui/commands for two registrations of
  // demo.extra, and one ui/palette.
  EXPECT_EQ(methods, (std::vector<std::string>{"", "ui/commands", "ui/palette"}));
  EXPECT_EQ(frames[0].message()["id"].raw(), std::to_string(id));
  for (const Frame& frame : frames) {
    if (method_of(frame) == "ui/commands") {
      // The second registration of demo.extra replaces the first: it appears once, at the end,
      // titled "Extra".
      EXPECT_EQ(
          frame.message()["params"].raw(),
          R"({"commands":[{"id":"demo.count","title":"Count"},{"id":"demo.fail","title":"demo.fail"},{"id":"demo.more","title":"More"},{"id":"demo.show","title":"demo.show"},{"id":"demo.extra","title":"Extra"}]})");
    }
  }
  EXPECT_EQ(methods_of(up_to_fence(host, "demo")), std::vector<std::string>{}) << "nothing changed, nothing sent";
}

TEST(Contributions, SlashCommandsRunWithArgumentsAndRelayToTheHost) {
  TestHost host;
  answer_subscriptions(host);
  host.load(contributor());
  host.next_where([](const Frame& f) { return is_loaded(f, "demo"); });

  EXPECT_EQ(result_of(host, "demo", "ui/run_slash", R"({"name":"shout","input":"hello","context":{}})"),
            R"({"action":"insert","text":"HELLO"})");
  // A missing input is taken as "", which upper-cases to "".
  EXPECT_EQ(result_of(host, "demo", "slash/run", R"({"name":"shout"})"), R"({"action":"insert","text":""})");
  // An unknown slash name answers action none, not an error.
  EXPECT_EQ(result_of(host, "demo", "slash/run", R"({"name":"nothing","input":"x"})"), R"({"action":"none"})");

  // "relay" runs another plugin's command through the host, which answers for it or refuses.
  auto id = host.request("demo", "ui/run_slash", R"({"name":"relay","input":"go","context":{"chatId":"c1"}})");
  Json call = host.next_call("demo", "host/slash.run");
  // runSlash passes the name, input and context to the host.
  EXPECT_EQ(call["params"].raw(), R"({"name":"remote","input":"go","context":{"chatId":"c1"}})");
  host.respond("demo", call["id"], R"({"action":"send","text":"done"})");
  EXPECT_EQ(host.answer("demo", id)["result"].raw(), R"({"action":"send","text":"done"})");

  id = host.request("demo", "slash/run", R"({"name":"relay"})");
  call = host.next_call("demo", "host/slash.run");
  // Without input or context, the relay sends "" and an empty object.
  EXPECT_EQ(call["params"].raw(), R"({"name":"remote","input":"","context":{}})");
  host.respond_error("demo", call["id"], -32001, "demo has no grant for chats.control");
  // The host's -32001 refusal reaches the kernel as -32603 with the same message.
  EXPECT_EQ(host.answer("demo", id)["error"].raw(),
            R"({"code":-32603,"message":"demo has no grant for chats.control"})");
}

TEST(Contributions, AToolCallIsDrawnInAToolViewThatKeepsItsIdAndTakesClicks) {
  TestHost host;
  answer_subscriptions(host);
  host.load(contributor());
  host.next_where([](const Frame& f) { return is_loaded(f, "demo"); });

  const char* const call = R"({"key":"k1","call":{"id":"c1","name":"grep","kind":"search"}})";
  // The first tool view in this run is 1001.
  EXPECT_EQ(result_of(host, "demo", "ui/tool_render", call), R"({"view":1001})");
  // The click handler is sent only as true; the patch resets the view and has seen 0.
  EXPECT_EQ(
      host.next_call("demo", "ui/patch").raw(),
      R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":1001,"ops":[{"op":"create","id":1,"type":"button","props":{"label":"grep: running","onClick":true}},{"op":"root","id":1}],"reset":true,"seen":0}})");

  // The click on node 1 runs the renderer's onClick, which logs the call's id and answers handled
  // true.
  auto id = host.request("demo", "ui/event", R"({"view":1001,"node":1,"event":"onClick","seq":1})");
  EXPECT_EQ(next_log(host, "demo", "info"), "clicked c1");
  EXPECT_EQ(host.answer("demo", id)["result"].raw(), R"({"handled":true})");

  // The same key reuses the view: the kernel gets only what changed.
  EXPECT_EQ(result_of(host, "demo", "ui/tool_render",
                      R"({"key":"k1","call":{"id":"c1","name":"grep","kind":"search","status":"done"}})"),
            R"({"view":1001})");
  // Only the changed label is patched, and seen has moved to 1 after the event with seq 1.
  EXPECT_EQ(
      host.next_call("demo", "ui/patch").raw(),
      R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":1001,"ops":[{"op":"setProps","id":1,"props":{"label":"grep: done"}}],"seen":1}})");

  // Tool views are not views: never listed, and host events and app states leave them alone.
  host.notify("demo", "host/event", R"({"event":"chat"})");
  host.app_state(R"({"chatId":"c"})");
  for (const std::string& method : methods_of(up_to_fence(host, "demo"))) {
    EXPECT_NE(method, "ui/patch");
    EXPECT_NE(method, "ui/views");
  }

  // No renderer for the call: no view; a renderer that throws draws its error in place.
  EXPECT_EQ(result_of(host, "demo", "ui/tool_render", R"({"key":"k2","call":{"id":"c2","name":"cat"}})"),
            R"({"view":null})");
  // A throwing renderer still gets a view, 1002, filled with an empty node carrying the error
  // text.
  EXPECT_EQ(result_of(host, "demo", "ui/tool_render", R"({"key":"k3","call":{"id":"c3","name":"bad"}})"),
            R"({"view":1002})");
  EXPECT_EQ(first_line(next_log(host, "demo", "error")), "rendering view 1002 failed: Error: cannot draw");
  EXPECT_EQ(
      host.next_call("demo", "ui/patch")["params"].raw(),
      R"({"view":1002,"ops":[{"op":"create","id":1,"type":"empty","props":{"text":"demo: cannot draw"}},{"op":"root","id":1}],"reset":true,"seen":1})");

  // Released, the key's view is gone: its events find nothing, and the key makes a new view.
  host.notify("demo", "ui/tool_release", R"({"key":"k1"})");
  id = host.request("demo", "ui/event", R"({"view":1001,"node":1,"event":"onClick","seq":2})");
  EXPECT_EQ(host.answer("demo", id)["result"].raw(), R"({"handled":false})");
  EXPECT_EQ(result_of(host, "demo", "ui/tool_render", call), R"({"view":1003})");
  EXPECT_EQ(host.next_call("demo", "ui/patch")["params"]["view"].raw(), "1003");
}

TEST(Contributions, PaletteSearchesAndRunsAnswerWhatTheModeGives) {
  TestHost host;
  answer_subscriptions(host);
  host.load(contributor());
  host.next_where([](const Frame& f) { return is_loaded(f, "demo"); });

  const struct {
    const char* method;
    const char* params;
    const char* answer;
  } cases[] = {
      {"ui/palette_search", R"({"id":"files","query":"notes"})", R"({"items":[{"label":"notes.md"}]})"},
      {"ui/palette_search", R"({"id":"files"})", R"({"items":[{"label":".md"}]})"},
      {"ui/palette_search", R"({"id":"files","query":"junk"})", R"({"items":[]})"},
      {"ui/palette_search", R"({"id":"files","query":"boom"})", R"({"code":-32603,"message":"index gone"})"},
      {"ui/palette_search", R"({"id":"nope","query":"x"})",
       R"({"code":-32603,"message":"demo has no palette provider nope"})"},
      {"ui/palette_run", R"({"id":"nope","item":{}})",
       R"({"code":-32603,"message":"demo has no palette provider nope"})"},
  };
  // A missing query is searched as "", giving ".md"; a result that is not a list gives no items; a
  // rejection and an unknown provider both answer -32603 with their message.
  for (const auto& c : cases) EXPECT_EQ(result_of(host, "demo", c.method, c.params), c.answer) << c.params;

  // Running an item calls the provider's run with it, which logs, and then the request is answered
  // with an empty object.
  const auto id = host.request("demo", "ui/palette_run", R"({"id":"files","item":{"label":"notes.md"}})");
  EXPECT_EQ(next_log(host, "demo", "info"), "picked notes.md");
  EXPECT_EQ(host.answer("demo", id)["result"].raw(), "{}");
}

TEST(Contributions, MirrorsHoldTheHostsLastPushAndAWrongShapeIsLoggedAndIgnored) {
  TestHost host;
  answer_subscriptions(host);
  host.load(contributor());
  host.next_where([](const Frame& f) { return is_loaded(f, "demo"); });
  // Runs demo.show and gives back the line it logs.
  const auto show = [&] {
    const auto id = host.request("demo", "ui/run_command", R"({"id":"demo.show"})");
    std::string shown = next_log(host, "demo", "info");
    EXPECT_EQ(host.answer("demo", id)["result"].raw(), R"({"ran":true})");
    return shown;
  };

  // Before any push, the lists hold demo's own contributions; no renderer matches "ls", so the
  // card is null.
  EXPECT_EQ(
      show(),
      R"({"slash":["demo:shout","demo:relay"],"renderers":["demo:search","demo:bad"],"mentions":["demo:readme:true"],"card":null})");

  // Each push replaces its whole list, so demo's own entries are gone afterwards.
  host.notify("demo", "ui/slash_registry", R"({"commands":[{"name":"review","plugin":"other"}]})");
  host.notify("demo", "ui/tool_renderer_registry", R"({"renderers":[{"plugin":"other","name":"ls","kind":null}]})");
  host.notify("demo", "ui/mention_registry",
              R"({"mentions":[{"id":"m","token":"design","label":"Design","prompt":"","plugin":"other"}]})");
  EXPECT_EQ(
      show(),
      R"({"slash":["other:review"],"renderers":["other:ls"],"mentions":["other:design:true"],"card":{"type":"tool_view","call":{"id":9,"name":"ls"},"id":"9"}})");

  // A push of the wrong shape is logged and the mentions list keeps its last good value, as the
  // next show confirms.
  host.notify("demo", "ui/mention_registry", R"({"mentions":"all of them"})");
  EXPECT_EQ(first_line(next_log(host, "demo", "error")),
            "demo failed in message: Error: the pushed mentions are not a list of objects");
  // A push with no commands member empties the slash list.
  host.notify("demo", "ui/slash_registry", "{}");
  EXPECT_EQ(
      show(),
      R"({"slash":[],"renderers":["other:ls"],"mentions":["other:design:true"],"card":{"type":"tool_view","call":{"id":9,"name":"ls"},"id":"9"}})");
}

TEST(Contributions, AReloadAnnouncesNothingUntilItsWindowClosesThenAllSevenKindsOnce) {
  TestHost host;
  // No handler is registered for subscriptions here; the test answers each one itself to control
  // when the window closes.
  host.load(contributor());
  host.respond("demo", host.next_call("demo", "host/events.subscribe")["id"], "{}");
  host.next_where([](const Frame& f) { return is_loaded(f, "demo"); });
  // A tool view from the first load, which the reload must drop.
  EXPECT_EQ(result_of(host, "demo", "ui/tool_render", R"({"key":"k","call":{"name":"grep","kind":"search"}})"),
            R"({"view":1001})");
  EXPECT_EQ(host.next_call("demo", "ui/patch")["params"]["view"].raw(), "1001");

  // The new code's subscription stays out until the host answers it, and the window with it (or
  // until its second has passed, on a slow machine): nothing is announced or drawn before the
  // load is reported, and the window's close announces every registry once, in one flush, and
  // draws the tool call the kernel asked for meanwhile.
  host.load(contributor());
  Frame subscribe;
  // Nothing from the plugin comes before the new subscription.
  EXPECT_EQ(methods_of(frames_until(
                host, [](const Frame& f) { return method_of(f) == "host/events.subscribe"; }, &subscribe)),
            std::vector<std::string>{});
  // Nothing from the plugin comes between the subscription and the load report either.
  EXPECT_EQ(methods_of(frames_until(host, [](const Frame& f) { return is_loaded(f, "demo"); })),
            std::vector<std::string>{});
  // A tool render asked for while the window is open is answered only when it closes.
  const auto render = host.request("demo", "ui/tool_render", R"({"key":"k","call":{"name":"grep","kind":"search"}})");
  // Answering the subscription closes the window.
  host.respond("demo", subscribe.message()["id"], "{}");
  std::vector<std::string> methods;
  std::string drawn;
  for (const Frame& frame : up_to_fence(host, "demo")) {
    if (!frame.is_plugin_message("demo")) continue;
    if (frame.message()["id"].raw() == std::to_string(render)) {
      // The reload's first tool view is 1002; the one from before, 1001, is gone.
      EXPECT_EQ(frame.message()["result"].raw(), R"({"view":1002})") << "the old code's tool views went with it";
    } else {
      methods.push_back(method_of(frame));
    }
    if (method_of(frame) == "ui/patch") drawn = frame.message()["params"]["view"].raw();
    if (method_of(frame) == "ui/views") {
      // The reload left no views to list.
      EXPECT_EQ(frame.message()["params"].raw(), R"({"views":[]})");
    }
  }
  // Seven kinds, each once, in this order, and then the patch that draws the tool view asked for
  // during the window.
  EXPECT_EQ(methods, (std::vector<std::string>{"ui/views", "ui/commands", "ui/slash", "ui/tool_renderers",
                                               "ui/mentions", "ui/palette", "host/tools.changed", "ui/patch"}));
  EXPECT_EQ(drawn, "1002");
}

}  // namespace
}  // namespace quorvalent::testing
