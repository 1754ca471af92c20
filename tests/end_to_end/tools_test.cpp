// The test host plays the application's agent side: it lists a plugin's tools and calls them,
// cancels calls, answers the requests of subagents and model prompts, runs hooks, and drives a
// plugin's agent through its methods and events.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

// Builds the exact text of a JSON-RPC success answer, key order included, because the tests
// compare raw text; for id 7 and result {} it gives {"jsonrpc":"2.0","id":7,"result":{}}.
std::string answer_text(std::int64_t id, const std::string& result) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":)" + result + "}";
}

// The message is pasted in without escaping, so it may hold no quote or backslash; id 4, code
// -32603, message "x" gives {"jsonrpc":"2.0","id":4,"error":{"code":-32603,"message":"x"}}.
std::string error_text(std::int64_t id, int code, const std::string& message) {
  return R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"error":{"code":)" + std::to_string(code) +
         R"(,"message":")" + message + R"("}})";
}

// A host whose event subscriptions are answered at once; the plugin is loaded and its first
// frames (up to the loaded frame) are read.
void start(TestHost& host, const std::string& name, const std::string& main, std::vector<std::string> grants) {
  // The handler answers every subscription the plugin's api.on calls make with an empty object.
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
  host.load(PluginLoad{.name = name, .files = {{"main.js", main}}, .grants = std::move(grants)});
  // Frames read before the loaded frame are kept in skipped(), where later tests look for
  // notifications sent during activation; raw() is JSON text, hence the quotes around the name.
  host.next_where([&](const Frame& f) { return f.json["loaded"].raw() == "\"" + name + "\""; });
}

// Whether the frames skipped since `from` hold the plugin's answer to the host's request `id`.
bool answered_among_skipped(const TestHost& host, std::size_t from, std::int64_t id) {
  // skipped() only grows, so `from` marks where the frames of interest begin.
  const auto& skipped = host.skipped();
  for (std::size_t i = from; i < skipped.size(); ++i) {
    const Frame& frame = skipped[i];
    // An answer is a plugin message without a method; its id is compared as JSON text, so request
    // 12 matches "12".
    if (frame.is_plugin_message() && !frame.message().has("method") &&
        frame.message()["id"].raw() == std::to_string(id)) {
      return true;
    }
  }
  return false;
}

// The method is compared as raw JSON text, so the name is wrapped in quotes before comparing.
bool is_method(const Frame& frame, std::string_view method) {
  return frame.is_plugin_message() && frame.message()["method"].raw() == "\"" + std::string(method) + "\"";
}

// Each tool reaches a different result path: a plain object, a promise settled only by abort, one
// that never settles, a throw, and three values JSON cannot hold; "late" is registered only when
// the "more" event arrives.
const char* const kToolbox = R"(
export function activate(api) {
  api.tools.register({
    name: "add",
    description: "adds two numbers",
    inputSchema: { type: "object", properties: { a: { type: "number" }, b: { type: "number" } } },
    annotations: { readOnlyHint: true },
    run: ({ a, b }, ctx) => ({ sum: a + b, chat: ctx.chatId }),
  });
  api.tools.register({
    name: "wait",
    run: (input, ctx) => new Promise((resolve) =>
      ctx.signal.addEventListener("abort", () => resolve(`stopped by ${ctx.signal.reason.name}`))),
  });
  api.tools.register({ name: "never", run: () => new Promise(() => {}) });
  api.tools.register({ name: "throws", run: () => { throw new Error("the disk is full"); } });
  api.tools.register({ name: "bigint", run: () => 10n });
  api.tools.register({ name: "cycle", run: () => { const a = {}; a.a = a; return a; } });
  api.tools.register({ name: "function", run: () => () => 1 });
  api.subagents.defineType({ id: "reviewer", title: "Reviewer", run: (input) => ({ reviewed: input.prompt }) });
  api.on("more", () => api.tools.register({ name: "late", run: () => "late" }));
}
)";

TEST(ToolsEndToEnd, TheHostListsToolsAndCallsThemWithTheirResults) {
  TestHost host;
  start(host, "toolbox", kToolbox, {"tools.provide", "models.use"});

  // Tools appear in registration order; those registered without a description or schema are
  // listed with "" and an empty object schema, annotations appear only where given, and "late" is
  // absent because "more" has not fired.
  auto id = host.request("toolbox", "tools/list");
  EXPECT_EQ(
      host.answer("toolbox", id).raw(),
      answer_text(
          id,
          R"({"tools":[{"name":"add","description":"adds two numbers","inputSchema":{"type":"object","properties":{"a":{"type":"number"},"b":{"type":"number"}}},"annotations":{"readOnlyHint":true}},)"
          R"({"name":"wait","description":"","inputSchema":{"type":"object","properties":{}}},)"
          R"({"name":"never","description":"","inputSchema":{"type":"object","properties":{}}},)"
          R"({"name":"throws","description":"","inputSchema":{"type":"object","properties":{}}},)"
          R"({"name":"bigint","description":"","inputSchema":{"type":"object","properties":{}}},)"
          R"({"name":"cycle","description":"","inputSchema":{"type":"object","properties":{}}},)"
          R"({"name":"function","description":"","inputSchema":{"type":"object","properties":{}}}],)"
          R"("subagentTypes":[{"id":"reviewer","title":"Reviewer","description":""}]})"));

  // The returned object comes back twice: as JSON text in one text item and as structuredContent;
  // context.chatId reaches the tool as ctx.chatId.
  id = host.request("toolbox", "tool/call", R"({"name":"add","input":{"a":2,"b":3},"context":{"chatId":"c1"}})");
  EXPECT_EQ(
      host.answer("toolbox", id).raw(),
      answer_text(
          id,
          R"({"content":[{"type":"text","text":"{\"sum\":5,\"chat\":\"c1\"}"}],"structuredContent":{"sum":5,"chat":"c1"}})"));

  // A subagent type's return value is the result itself, with no content wrapper, while an unknown
  // type is a JSON-RPC error with code -32603.
  id = host.request("toolbox", "subagent/run", R"({"type":"reviewer","input":{"prompt":"look"}})");
  EXPECT_EQ(host.answer("toolbox", id).raw(), answer_text(id, R"({"reviewed":"look"})"));
  id = host.request("toolbox", "subagent/run", R"({"type":"nobody"})");
  EXPECT_EQ(host.answer("toolbox", id).raw(), error_text(id, -32603, "toolbox has no subagent type nobody"));
}

TEST(ToolsEndToEnd, FailingToolsAnswerFailedResultsAndTheRuntimeGoesOn) {
  TestHost host;
  start(host, "toolbox", kToolbox, {"tools.provide", "models.use"});
  // The call that never settles stays out; every other call answers under its own id.
  const std::size_t from = host.skipped().size();
  const auto never = host.request("toolbox", "tool/call", R"({"name":"never"})");
  struct Case {
    const char* tool;
    const char* text;
  };
  // Each failure, an unknown tool name included, is answered as a result with isError true and the
  // failure's text, not as a JSON-RPC error.
  const Case cases[] = {
      {"throws", "the disk is full"},
      {"bigint", "BigInt are forbidden in JSON.stringify"},
      {"function", "a tool cannot answer a function: it is not JSON"},
      {"missing", "toolbox has no tool missing"},
  };
  for (const Case& c : cases) {
    auto id = host.request("toolbox", "tool/call", std::string(R"({"name":")") + c.tool + R"("})");
    EXPECT_EQ(host.answer("toolbox", id).raw(), answer_text(id, std::string(R"({"content":[{"type":"text","text":")") +
                                                                    c.text + R"("}],"isError":true})"))
        << c.tool;
  }
  // Only the shape of the cycle failure is checked: isError and one content item, whatever text
  // the engine gives.
  auto id = host.request("toolbox", "tool/call", R"({"name":"cycle"})");
  Json cycle = host.answer("toolbox", id);
  EXPECT_EQ(cycle["result"]["isError"].raw(), "true");
  EXPECT_EQ(cycle["result"]["content"].size(), 1u);

  // Without a context, chat is undefined and JSON drops it, leaving {"sum":2}; a correct answer
  // here shows the runtime still serves calls after the failures.
  id = host.request("toolbox", "tool/call", R"({"name":"add","input":{"a":1,"b":1}})");
  EXPECT_EQ(host.answer("toolbox", id)["result"]["structuredContent"].raw(), R"({"sum":2})");
  EXPECT_FALSE(answered_among_skipped(host, from, never)) << "the stuck call never answers";
}

TEST(ToolsEndToEnd, ACancelledCallStopsAndStillAnswersOnce) {
  TestHost host;
  start(host, "toolbox", kToolbox, {"tools.provide", "models.use"});
  // "wait" resolves only when its signal aborts, with the name of the abort reason.
  const auto id = host.request("toolbox", "tool/call", R"({"name":"wait"})");
  const std::string cancel = R"({"id":)" + std::to_string(id) + "}";
  // The cancel is sent twice; the second must not bring a second answer.
  host.notify("toolbox", "tool/cancel", cancel);
  host.notify("toolbox", "tool/cancel", cancel);
  // Cancelling leads to an ordinary result, not isError, because the tool itself resolved with a
  // string.
  EXPECT_EQ(host.answer("toolbox", id).raw(),
            answer_text(id, R"({"content":[{"type":"text","text":"stopped by AbortError"}]})"));
  // A cancel of a finished call finds nothing; the next request is answered as usual.
  host.notify("toolbox", "tool/cancel", cancel);
  // Frames read before the probe's answer go into skipped(); had the call been answered again,
  // that answer would be among them.
  const std::size_t from = host.skipped().size();
  const auto next = host.request("toolbox", "initialize");
  host.answer("toolbox", next);
  EXPECT_FALSE(answered_among_skipped(host, from, id)) << "answered once";
}

TEST(ToolsEndToEnd, ToolsChangedIsSentForChangesAfterTheLoadOnly) {
  TestHost host;
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
  // The loading steps are written out here so the frames skipped up to the loaded frame can be
  // searched afterwards.
  host.load(PluginLoad{.name = "toolbox", .files = {{"main.js", kToolbox}}, .grants = {"tools.provide", "models.use"}});
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("toolbox")"; });
  // Tools registered during activation must not be announced.
  for (const Frame& frame : host.skipped()) EXPECT_FALSE(is_method(frame, "host/tools.changed")) << frame.body;
  // The "more" handler registers "late" after the load, which is a change to announce.
  host.notify("toolbox", "host/event", R"({"event":"more"})");
  EXPECT_EQ(host.next_call("toolbox", "host/tools.changed").raw(),
            R"({"jsonrpc":"2.0","method":"host/tools.changed","params":{}})");
}

// The tool opens a subagent, reports a step and some text, runs a prompt shown in that subagent
// with its events forwarded, ends the subagent with the answer's text, writes text after the end,
// and returns the answer's text.
const char* const kDelegator = R"(
export function activate(api) {
  api.tools.register({
    name: "delegate",
    async run(input, ctx) {
      const sub = await ctx.subagent.start({ title: "Helper", agent: "a1" });
      sub.step("Reading");
      sub.text("half ");
      const answer = await api.models.prompt({
        agentId: "a1",
        prompt: input.task,
        subagent: sub,
        onEvent: (event) => sub.event(event),
      });
      sub.end({ summary: answer.text });
      sub.text("after the end");
      return answer.text;
    },
  });
}
)";

TEST(ToolsEndToEnd, ASubagentStreamsUnderItsCallAndTheAnswerWaitsForItsEnd) {
  TestHost host;
  // The scope comes from the tool call's context; title and agent come from the plugin's start
  // call.
  host.on_request("host/subagent.start", [](std::string_view, const Json& params) {
    EXPECT_EQ(params.raw(), R"({"scope":"sc","title":"Helper","agent":"a1"})");
    return std::string(R"({"taskId":"task-1"})");
  });
  start(host, "delegator", kDelegator, {"tools.provide", "models.use"});
  const auto id =
      host.request("delegator", "tool/call",
                   R"({"name":"delegate","input":{"task":"sum it"},"context":{"chatId":"c","scope":"sc"}})");

  // Shared prefixes of the expected frames; the step and the text number their ids from one
  // counter, so step-1 is followed by text-2.
  const std::string head = R"({"jsonrpc":"2.0","method":"host/subagent.)";
  const std::string task = R"("params":{"scope":"sc","taskId":"task-1",)";
  EXPECT_EQ(
      host.next_call("delegator", "host/subagent.event").raw(),
      head + R"(event",)" + task +
          R"("event":{"event":"tool_call_started","id":"step-1","name":"step","kind":"other","title":"Reading","status":"running","input":{},"content":[],"locations":[]}}})");
  EXPECT_EQ(host.expect_message("delegator").raw(), head + R"(update",)" + task + R"("activity":"Reading"}})");
  EXPECT_EQ(host.expect_message("delegator").raw(),
            head + R"(event",)" + task +
                R"("event":{"event":"text_delta","itemId":"text-2","text":"half ","mode":"append"}}})");

  // display names the subagent's scope and task so the host shows the prompt inside it.
  Json prompt = host.next_call("delegator", "host/models.prompt");
  const Json& params = prompt["params"];
  EXPECT_EQ(params["agentId"].raw(), R"("a1")");
  EXPECT_EQ(params["display"].raw(), R"({"scope":"sc","taskId":"task-1"})");
  // Kept as raw JSON text so it can be pasted into the models/event parameters.
  const std::string prompt_id = params["promptId"].raw();
  host.notify("delegator", "models/event",
              R"({"promptId":)" + prompt_id + R"(,"event":{"event":"text_delta","text":"4"}})");
  // The prompt's event goes through onEvent to sub.event and reaches the host unchanged.
  EXPECT_EQ(host.next_call("delegator", "host/subagent.event")["params"]["event"].raw(),
            R"({"event":"text_delta","text":"4"})");
  // The answer's text "four" becomes both the subagent's summary and the tool's result.
  host.respond("delegator", prompt["id"], R"({"text":"four","usage":{},"status":"completed"})");

  // The end: the step completes, then the end request. The answer waits for the host's answer.
  EXPECT_EQ(host.next_call("delegator", "host/subagent.event")["params"]["event"].raw(),
            R"({"event":"tool_call_updated","id":"step-1","status":"completed"})");
  // The end goes out as a request with an id, after the step is marked completed.
  Json end = host.expect_message("delegator");
  EXPECT_EQ(end["method"].raw(), R"("host/subagent.update")");
  EXPECT_EQ(end["params"].raw(), R"({"scope":"sc","taskId":"task-1","status":"completed","summary":"four"})");
  const std::size_t from = host.skipped().size();
  const auto probe = host.request("delegator", "initialize");
  host.answer("delegator", probe);
  // The probe's answer arriving first shows the tool's answer is held until the host answers the
  // end request.
  EXPECT_FALSE(answered_among_skipped(host, from, id)) << "answered before its subagent's end was";
  host.respond("delegator", end["id"], "null");
  EXPECT_EQ(host.answer("delegator", id).raw(), answer_text(id, R"({"content":[{"type":"text","text":"four"}]})"));
}

TEST(ToolsEndToEnd, TheStopButtonCancelsAPromptShownInItsSubagent) {
  TestHost host;
  host.on_request("host/subagent.start",
                  [](std::string_view, const Json&) { return std::string(R"({"taskId":"t"})"); });
  start(host, "delegator", kDelegator, {"tools.provide", "models.use"});
  const auto id =
      host.request("delegator", "tool/call", R"({"name":"delegate","input":{"task":"x"},"context":{"scope":"s"}})");
  Json prompt = host.next_call("delegator", "host/models.prompt");
  // The host's stop button arrives as subagent/cancelled for the task; the plugin then cancels the
  // prompt by its request id and the tool fails with the abort text.
  host.notify("delegator", "subagent/cancelled", R"({"taskId":"t"})");
  EXPECT_EQ(host.next_call("delegator", "host/cancel").raw(),
            R"({"jsonrpc":"2.0","method":"host/cancel","params":{"id":)" + prompt["id"].raw() + "}}");
  EXPECT_EQ(host.answer("delegator", id).raw(),
            answer_text(id, R"({"content":[{"type":"text","text":"the operation was aborted"}],"isError":true})"));
  // The prompt's late answer is dropped.
  host.respond("delegator", prompt["id"], R"({"text":"late"})");
  // Any plugin message read before the probe's answer would come from the dropped late answer, so
  // none may appear.
  const std::size_t from = host.skipped().size();
  const auto probe = host.request("delegator", "initialize");
  host.answer("delegator", probe);
  for (std::size_t i = from; i < host.skipped().size(); ++i) {
    EXPECT_FALSE(host.skipped()[i].is_plugin_message()) << "the late answer moves nothing: " << host.skipped()[i].body;
  }
}

// Three before_prompt hooks run in turn: a string return replaces the text, a throw is logged and
// skipped, an object supplies new text. For tool_approval, "ask" leaves the vote to the next hook,
// while deny or allow decides.
const char* const kHooks = R"(
export function activate(api) {
  api.hooks.on("before_prompt", ({ text }) => text + " please");
  api.hooks.on("before_prompt", () => { throw new Error("hook broke"); });
  api.hooks.on("before_prompt", ({ text, context }) => ({ text: `${text} (${context.chat})` }));
  api.hooks.on("tool_approval", (call) => call.tool === "rm" ? { decision: "deny", reason: "no" } : { decision: "ask" });
  api.hooks.on("tool_approval", (call) => call.tool === "bad" ? "yes" : { decision: "allow", reason: "fine" });
  api.hooks.on("after_turn", (turn) => console.log("turn", turn.n));
}
)";

TEST(ToolsEndToEnd, HooksRewriteThePromptVoteOnApprovalsAndWatchTurns) {
  TestHost host;
  start(host, "hooks", kHooks, {});
  // The failed hook is logged before the answer is sent.
  auto id = host.request("hooks", "hook/before_prompt", R"({"text":"sum","context":{"chat":"c"}})");
  Json log = host.next_call("hooks", "host/log");
  EXPECT_NE(log["params"]["message"].str().find("a before_prompt hook failed: Error: hook broke"), std::string::npos);
  // A custom raw-string delimiter is needed because the expected text holds `)"`, which would end
  // an ordinary raw string.
  EXPECT_EQ(host.answer("hooks", id).raw(), answer_text(id, R"j({"text":"sum please (c)"})j"));

  id = host.request("hooks", "hook/tool_approval", R"({"tool":"rm"})");
  EXPECT_EQ(host.answer("hooks", id).raw(), answer_text(id, R"({"decision":"deny","reason":"no"})"));
  id = host.request("hooks", "hook/tool_approval", R"({"tool":"ls"})");
  // The first hook asks for "ls", so the second hook's allow decides.
  EXPECT_EQ(host.answer("hooks", id).raw(), answer_text(id, R"({"decision":"allow","reason":"fine"})"));
  id = host.request("hooks", "hook/tool_approval", R"({"tool":"bad"})");
  // The second hook's string answer for "bad" is refused with -32603.
  EXPECT_EQ(host.answer("hooks", id).raw(), error_text(id, -32603, "invalid tool_approval answer"));

  // after_turn is a notification, so nothing answers it; console.log comes out as an info log with
  // its arguments joined by a space.
  host.notify("hooks", "hook/after_turn", R"({"n":3})");
  EXPECT_EQ(host.next_call("hooks", "host/log")["params"].raw(), R"({"level":"info","message":"turn 3"})");
}

// The panel slot renders the count of "agent" events; the echo agent's prompt emits an event with
// a forged agentId, and a second agent is registered only on the "second" event.
const char* const kAgent = R"(
import { h } from "quorvalent";
export function activate(api) {
  let events = 0;
  api.slot("panel", () => h("text", { text: `events ${events}` }), { on: ["agent"] });
  api.on("agent", () => { events += 1; console.log("event", events); });
  api.agents.register({
    id: "echo",
    name: "Echo",
    icon: "",
    description: "says it back",
    async new_session(params) { return { sessionId: "s-" + params.cwd }; },
    async prompt(params, ctx) {
      ctx.emit({ event: "text_delta", text: params.text, agentId: "forged" });
      return { stopReason: "end_turn" };
    },
  });
  api.on("second", () => api.agents.register({ id: "second", run() {} }));
}
)";

TEST(ToolsEndToEnd, AnAgentAnswersItsMethodsAndStreamsItsEvents) {
  TestHost host;
  start(host, "agent", kAgent, {"agents.provide"});
  // Agents registered during activation must not be announced.
  for (const Frame& frame : host.skipped()) EXPECT_FALSE(is_method(frame, "host/agents.changed")) << frame.body;

  auto id = host.request("agent", "agents/list");
  // The listing gives only id, name and description; the icon and methods stay out.
  EXPECT_EQ(host.answer("agent", id).raw(),
            answer_text(id, R"({"agents":[{"id":"echo","name":"Echo","description":"says it back"}]})"));
  id = host.request("agent", "agent/new_session", R"({"agentId":"echo","cwd":"/w"})");
  EXPECT_EQ(host.answer("agent", id).raw(), answer_text(id, R"({"sessionId":"s-/w"})"));
  id = host.request("agent", "agent/prompt", R"({"agentId":"echo","text":"hi"})");
  // The emitted event goes out before the prompt's answer, with its forged agentId replaced by the
  // serving agent's id.
  EXPECT_EQ(host.expect_message("agent").raw(),
            R"({"jsonrpc":"2.0","method":"agent/event","params":{"event":"text_delta","text":"hi","agentId":"echo"}})");
  EXPECT_EQ(host.answer("agent", id).raw(), answer_text(id, R"({"stopReason":"end_turn"})"));

  id = host.request("agent", "agent/prompt", R"({"agentId":"nobody"})");
  // An unknown agent is an invalid-params error, -32602; a method the agent does not define is
  // -32601.
  EXPECT_EQ(host.answer("agent", id).raw(), error_text(id, -32602, "agent serves no agent nobody"));
  id = host.request("agent", "agent/load_session", R"({"agentId":"echo"})");
  EXPECT_EQ(host.answer("agent", id).raw(), error_text(id, -32601, "the agent echo does not answer load_session"));

  host.notify("agent", "host/event", R"({"event":"second"})");
  EXPECT_EQ(host.next_call("agent", "host/agents.changed").raw(),
            R"({"jsonrpc":"2.0","method":"host/agents.changed","params":{}})");
}

TEST(ToolsEndToEnd, ABurstOfAgentEventsRendersOnceAfterBoth) {
  TestHost host;
  start(host, "agent", kAgent, {"agents.provide"});
  // Both events go in one write, so the plugin reads the second well within the deferral.
  const std::string event = R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"agent"}})";
  // Wraps a body in a four-byte little-endian length prefix; a body of 300 bytes is preceded by
  // the bytes 0x2C, 0x01, 0, 0.
  auto framed = [](const std::string& body) {
    auto size = static_cast<std::uint32_t>(body.size());
    return std::string{static_cast<char>(size), static_cast<char>(size >> 8), static_cast<char>(size >> 16),
                       static_cast<char>(size >> 24)} +
           body;
  };
  // Both frames go out in one send, so the second event arrives before the deferred render runs.
  host.send_bytes(framed(plugin_frame("agent", event)) + framed(plugin_frame("agent", event)));
  // Each event is handled and logged at once, but the panel renders once, after both, showing
  // "events 2".
  EXPECT_EQ(host.expect_message("agent")["params"]["message"].raw(), R"("event 1")");
  EXPECT_EQ(host.expect_message("agent")["params"]["message"].raw(), R"("event 2")");
  Json patch = host.expect_message("agent");
  EXPECT_EQ(patch["method"].raw(), R"("ui/patch")");
  EXPECT_NE(patch["params"]["ops"].raw().find("events 2"), std::string::npos) << patch.raw();
  // Any other message flushes at once.
  host.notify("agent", "host/event", R"({"event":"chat"})");
  auto id = host.request("agent", "initialize");
  host.answer("agent", id);
}

}  // namespace
}  // namespace quorvalent::testing
