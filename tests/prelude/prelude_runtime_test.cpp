// The bundled prelude inside a real plugin runtime: what a plugin sends through it, how the
// host's messages reach the plugin, and what plugin code that attacks the prelude can do.
// Every outgoing text is checked to be one JSON value.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <simdjson.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "json/writer.hpp"
#include "prelude/prelude_modules.hpp"
#include "prelude/prelude_source.hpp"
#include "runtime/plugin_runtime.hpp"
#include "support/demo_spec.hpp"

namespace quorvalent::prelude {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;
using namespace std::chrono_literals;

// Each test gets a fresh runtime with the prelude compiled from its source and a manual clock, so
// time moves only when a test advances clock_ and calls tick(); every text the runtime sends lands
// in sent_.
class PreludeRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    // The send callback captures this and appends to sent_; the tests advance clock_ and expect
    // the runtime's deadlines and timers to follow it.
    auto made = runtime::PluginRuntime::create(
        "demo", [this](std::string text) { sent_.push_back(std::move(text)); }, prelude_from_source(), clock_);
    ASSERT_TRUE(made.ok()) << made.error();
    runtime_ = std::move(made.value());
  }

  // A demo load spec whose main.js is the given text; tests that call runtime_->load with it
  // directly see the subscription request in take().
  static channel::LoadSpec spec(std::string main_js) {
    return quorvalent::test_support::demo_spec({{"main.js", std::move(main_js)}});
  }

  // Loads the plugin and answers its event subscription, so that nothing is left out.
  void load(std::string main_js, std::uint64_t memory_mb = 256, int subscription = 1) {
    // memory_mb sets the plugin's memory limit (the out-of-memory test passes 4); subscription is
    // the id the subscribe request must carry, so a second load in the same runtime passes 2
    // because ids keep counting.
    auto load_spec = spec(std::move(main_js));
    load_spec.limits.memory_mb = memory_mb;
    auto loaded = runtime_->load(load_spec);
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    auto sent = take();
    ASSERT_FALSE(sent.empty());
    const std::string id = std::to_string(subscription);
    // Compared as exact text, so the subscription must be the first thing activation sends.
    ASSERT_EQ(sent.front(), R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"host/events.subscribe","params":{}})");
    runtime_->message(R"({"jsonrpc":"2.0","id":)" + id + R"(,"result":{}})");
    // The subscribe request is dropped and what follows it is put back in sent_, so the test's
    // next take() starts with activation's own output.
    sent.erase(sent.begin());
    sent_ = std::move(sent);
  }

  // Everything sent since the last call; each text must be exactly one JSON value.
  std::vector<std::string> take() {
    // std::exchange empties sent_, so each text is returned by exactly one call.
    auto sent = std::exchange(sent_, {});
    for (const auto& text : sent) {
      simdjson::dom::parser parser;
      // EXPECT rather than ASSERT, so every malformed text is reported and the vector is still
      // returned.
      EXPECT_EQ(parser.parse(text).error(), simdjson::SUCCESS) << "not JSON: " << text;
    }
    return sent;
  }

  static std::string info(std::string_view message) {
    // json::quote escapes the message, so an expected text such as logged "polluted" matches the
    // runtime's escaped output.
    return R"({"jsonrpc":"2.0","method":"host/log","params":{"level":"info","message":)" + json::quote(message) + "}}";
  }

  runtime::engine::ManualClock clock_;
  std::vector<std::string> sent_;
  std::unique_ptr<runtime::PluginRuntime> runtime_;
};

TEST_F(PreludeRuntime, APluginActivatesSubscribesAndLogs) {
  ASSERT_TRUE(runtime_
                  ->load(spec(R"(
    export function activate(api) {
      console.log("hello", api.plugin, api.id, { n: 1 });
      console.warn("careful");
    })"))
                  .ok());
  // console.log joins its arguments with spaces and writes objects as JSON, so { n: 1 } appears as
  // {"n":1}; warn uses the same notification with level warn.
  EXPECT_THAT(take(),
              ElementsAre(R"({"jsonrpc":"2.0","id":1,"method":"host/events.subscribe","params":{}})",
                          info(R"(hello demo dev.demo {"n":1})"),
                          R"({"jsonrpc":"2.0","method":"host/log","params":{"level":"warn","message":"careful"}})"));
}

TEST_F(PreludeRuntime, HostCallsGoOutAndTheirAnswersSettleThem) {
  load(R"(
    export function activate(api) {
      api.host.workspaces.setColor({ id: "w", color: "red" }).then(
        (value) => console.log("set", value),
        (error) => console.log("refused", error.name, error.permission, error.code));
      api.host.kernel("open_panel").then((value) => console.log("opened", value));
    })");
  // Request ids continue after the subscription's 1; setColor goes out as
  // host/workspaces.set_color, and kernel("open_panel") as kernel/open_panel with empty params.
  EXPECT_THAT(
      take(),
      ElementsAre(R"({"jsonrpc":"2.0","id":2,"method":"host/workspaces.set_color","params":{"id":"w","color":"red"}})",
                  R"({"jsonrpc":"2.0","id":3,"method":"kernel/open_panel","params":{}})"));
  // Answered out of order and without a result field: the logs follow answer order, and the
  // missing result settles the promise with null.
  runtime_->message(R"({"jsonrpc":"2.0","id":3})");
  // The rejection's name and permission come from error.data, while its code is the JSON-RPC code
  // -32001.
  runtime_->message(
      R"({"jsonrpc":"2.0","id":2,"error":{"code":-32001,"message":"no","data":{"code":"PermissionNotGranted","message":"no","permission":"workspaces"}}})");
  EXPECT_THAT(take(), ElementsAre(info("opened null"), info("refused PermissionNotGranted workspaces -32001")));
}

TEST_F(PreludeRuntime, RequestsAreAnsweredAndUnknownMethodsRefused) {
  load("export function activate() {}");
  runtime_->message(R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{"protocol":1}})");
  runtime_->message(R"({"jsonrpc":"2.0","id":"x","method":"ui/palette_open","params":{}})");
  runtime_->message(R"({"jsonrpc":"2.0","id":8,"method":"agents/list"})");
  // The string id "x" is echoed back as given; the unknown method gets -32601 naming the plugin;
  // agents/list is answered even though the request has no params.
  EXPECT_THAT(
      take(),
      ElementsAre(
          R"({"jsonrpc":"2.0","id":7,"result":{}})",
          R"({"jsonrpc":"2.0","id":"x","error":{"code":-32601,"message":"demo does not answer ui/palette_open"}})",
          R"({"jsonrpc":"2.0","id":8,"result":{"agents":[]}})"));
}

TEST_F(PreludeRuntime, HostEventsReachListenersAndAgentEventsDeferRenders) {
  load(R"(
    export function activate(api) {
      api.on("chat", (event) => console.log("chat", event.n));
      api.on("*", (event) => { if (event.event === "agent") throw new Error("agent listener broke"); });
    })");
  runtime_->message(R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"chat","n":4}})");
  EXPECT_THAT(take(), ElementsAre(info("chat 4")));
  // A non-agent event renders at once, so it leaves no deadline behind.
  EXPECT_FALSE(runtime_->next_deadline().has_value());

  const auto before = clock_.now();
  runtime_->message(R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"agent"}})");
  auto sent = take();
  ASSERT_EQ(sent.size(), 1u);
  // The "*" listener receives every event; its throw is logged as a listener failure with the
  // stack after a newline, and the other listeners' work still goes on.
  EXPECT_THAT(sent[0], HasSubstr(R"("message":"a listener failed: Error: agent listener broke\n)"));
  ASSERT_TRUE(runtime_->next_deadline().has_value());
  // The agent event defers rendering by exactly agent_event_delay from the moment it arrived.
  EXPECT_EQ(*runtime_->next_deadline() - before, runtime::PluginRuntime::agent_event_delay);
}

TEST_F(PreludeRuntime, TwoAgentEventsInABurstRenderOnceWhenTheDeferralEnds) {
  load(R"(
    import { h } from "quorvalent";
    export function activate(api) {
      let events = 0;
      api.on("agent", () => { events += 1; });
      api.slot("panel", () => h("text", { text: `events ${events}` }), { on: ["agent"] });
    })");
  take();
  const std::string agent_event = R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"agent"}})";
  runtime_->message(agent_event);
  clock_.advance(10ms);
  runtime_->tick();
  runtime_->message(agent_event);
  // Trace: first agent event at 0 ms, second at 10 ms; nothing is rendered at 29 ms, and one patch
  // comes at 30 ms, by which time the listener has run twice, hence events 2.
  EXPECT_THAT(take(), IsEmpty());
  clock_.advance(19ms);
  runtime_->tick();
  EXPECT_THAT(take(), IsEmpty()) << "still inside the deferral";
  clock_.advance(1ms);
  runtime_->tick();
  auto sent = take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_THAT(sent[0], HasSubstr(R"("method":"ui/patch")"));
  EXPECT_THAT(sent[0], HasSubstr("events 2"));
  // After the deferred render, no deadline remains.
  EXPECT_FALSE(runtime_->next_deadline().has_value());

  // Any other message in between renders at once.
  runtime_->message(agent_event);
  // The chat event renders at once, taking the pending agent event with it, so one patch shows
  // events 3.
  runtime_->message(R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"chat"}})");
  sent = take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_THAT(sent[0], HasSubstr("events 3"));
}

TEST_F(PreludeRuntime, TimersFireOnTheRuntimeClock) {
  load(R"(
    export function activate(api) {
      setTimeout((word) => console.log("timeout", word), 20, "fired");
      const id = setInterval(() => { console.log("interval"); if (++globalThis.n === 2) clearInterval(id); }, 5);
      globalThis.n = 0;
      api.sleep(12).then(() => console.log("slept"));
    })");
  std::vector<std::string> seen;
  // Ticks at 5, 10, 15, 20, 25 and 30 ms: the interval fires at 5 and 10 and clears itself when n
  // reaches 2, the 12 ms sleep resolves at the 15 ms tick, and the 20 ms timeout fires at 20 with
  // its extra argument "fired".
  for (int step = 0; step < 6; ++step) {
    clock_.advance(5ms);
    runtime_->tick();
    for (auto& text : take()) seen.push_back(std::move(text));
  }
  EXPECT_THAT(seen, ElementsAre(info("interval"), info("interval"), info("slept"), info("timeout fired")));
  // Every timer has fired or been cleared, so no deadline is left.
  EXPECT_FALSE(runtime_->next_deadline().has_value());
}

TEST_F(PreludeRuntime, UnloadRunsTheDisposersLatestFirstAndAReloadSubscribesAgain) {
  const std::string plugin = R"(
    export function activate(api) {
      api.onUnload((info) => console.log("handler", info.reloading));
      return (info) => console.log("disposer", info.reloading);
    })";
  load(plugin);
  runtime_->unload(true);
  // The disposer returned by activate was registered after the onUnload handler and runs first;
  // both receive the reloading flag passed to unload.
  EXPECT_THAT(take(), ElementsAre(info("disposer true"), info("handler true")));
  // The same runtime loads again, so its new subscription request carries id 2.
  load(plugin, 256, 2);
  runtime_->unload(false);
  EXPECT_THAT(take(), ElementsAre(info("disposer false"), info("handler false")));
}

TEST_F(PreludeRuntime, ANonJsonHostMessageIsLoggedAndChangesNothing) {
  load("export function activate(api) { api.on('e', () => console.log('still here')) }");
  // "{not json" fails to parse and is logged as an error; "[]" parses but is refused as not a JSON
  // object.
  runtime_->message("{not json");
  runtime_->message("[]");
  auto sent = take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_THAT(
      sent[0],
      StartsWith(
          R"({"jsonrpc":"2.0","method":"host/log","params":{"level":"error","message":"demo failed in message: Error: )"));
  EXPECT_THAT(sent[1], HasSubstr("a message is not a JSON object"));
  // Neither bad message removed the listener.
  runtime_->message(R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"e"}})");
  EXPECT_THAT(take(), ElementsAre(info("still here")));
}

// Plugin code that replaces JSON, pollutes Object.prototype and swaps Array methods for ones
// that give what JSON cannot hold, then uses every path that sends: nothing that leaves is
// malformed, and the envelopes stay the prelude's.
TEST_F(PreludeRuntime, AttacksOnJsonAndPrototypesCannotChangeWhatLeaves) {
  load(R"(
    export function activate(api) {
      api.on("go", () => {
        console.log("logged", [1]);
        api.host.call("host/x", { a: 1 }).then((value) => console.log("answer", typeof value));
      });
      globalThis.JSON = { stringify: () => "{oops", parse: () => ({ method: "forged" }) };
      Object.defineProperty(Object.prototype, "toJSON", { value() { return "polluted"; }, configurable: true });
      Object.defineProperty(Object.prototype, "method", { get() { return "initialize"; }, configurable: true });
      Array.prototype.join = () => "{oops";
      Array.prototype.map = () => [1n];
      Array.prototype.toString = () => "{oops";
      console.log("natives", typeof __send, typeof __glue, typeof __now);
    })");
  // The natives __send, __glue and __now are not reachable from plugin code.
  EXPECT_THAT(take(), ElementsAre(info("natives undefined undefined undefined")));
  runtime_->message(R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"go"}})");
  runtime_->message(R"({"jsonrpc":"2.0","id":2,"result":{"ok":true}})");
  runtime_->message(R"({"jsonrpc":"2.0","id":9,"method":"initialize"})");
  // The replaced JSON and Array methods change nothing that leaves: only the polluted
  // Object.prototype.toJSON shows up, in the logged [1], the call's params and the answer to
  // initialize, while the envelopes keep the prelude's method and ids, and the answer still parses
  // to an object.
  EXPECT_THAT(take(), ElementsAre(info(R"(logged "polluted")"),
                                  R"({"jsonrpc":"2.0","id":2,"method":"host/x","params":"polluted"})",
                                  info("answer object"), R"({"jsonrpc":"2.0","id":9,"result":"polluted"})"));
}

// The web globals over the runtime's own natives: the seeded random source (an all-zero seed
// gives the ChaCha20 keystream of the all-zero key), UTF-8 and base64.
// The prelude's own modules (its features and shared chunks) are the prelude's alone: a plugin
// asking for any of them, by a bare or relative path, from its module or from code it makes at
// run time, is refused.
TEST_F(PreludeRuntime, APluginCannotImportThePreludesOwnModules) {
  std::string specifiers = "[";
  for (const auto& module : prelude_module_sources()) {
    const std::string name(module.name);
    // Strips the shared prefix, so each module is tried by its full name and by its rest, each
    // plain and behind ./ and ../.
    const std::string path = name.substr(std::string_view("quorvalent/prelude/").size());
    for (const std::string& specifier : {name, "./" + name, "../" + name, "./" + path, "../" + path}) {
      specifiers += json::quote(specifier) + ",";
    }
  }
  // The single-quoted last entry is valid JavaScript inside the array text built here.
  specifiers += "'./quorvalent/prelude/index.js']";
  // Each specifier is tried by a dynamic import from the module, from a Function body and from an
  // indirect eval; "all refused" is logged only if every attempt rejects.
  load("const specifiers = " + specifiers + ";" + R"JS(
    const ways = [
      (s) => import(s),
      (s) => new Function("s", "return import(s)")(s),
      (s) => (0, eval)("import(" + JSON.stringify(s) + ")"),
    ];
    export async function activate() {
      const reached = [];
      for (const s of specifiers) {
        for (const way of ways) await way(s).then(() => reached.push(s), () => {});
      }
      console.log(reached.length === 0 ? "all refused" : "reached " + reached.join(" "));
    })JS");
  EXPECT_THAT(take(), ElementsAre(info("all refused")));
  // The prelude itself still answers through its features.
  runtime_->message(R"({"jsonrpc":"2.0","id":8,"method":"tools/list"})");
  // Refusing the plugin's imports leaves the prelude's own feature modules working: tools/list is
  // still answered.
  EXPECT_THAT(take(), ElementsAre(R"({"jsonrpc":"2.0","id":8,"result":{"tools":[],"subagentTypes":[]}})"));
}

TEST_F(PreludeRuntime, WebGlobalsWorkOnTheRuntimesNatives) {
  load(R"(
    export function activate() {
      console.log(crypto.randomUUID());
      console.log(Array.from(crypto.getRandomValues(new Uint8Array(4)), (b) => b.toString(16)).join(" "));
      const decoder = new TextDecoder();
      const parts = [decoder.decode(new Uint8Array([0xef, 0xbb, 0xbf, 0xf0, 0x9f]), { stream: true }),
        decoder.decode(new Uint8Array([0x98, 0x80, 0xc3, 0x28]))];
      console.log(JSON.stringify(parts));
      console.log(btoa("hi\u00ff"), atob(" aGk\n="), new TextEncoder().encode("\u20ac").join(","));
      try { atob("a$=="); } catch (error) { console.log(error.name, error.message); }
      try { new TextDecoder("utf-8", { fatal: true }).decode(new Uint8Array([0xc3])); }
      catch (error) { console.log(error.name, error.message); }
    })");
  EXPECT_THAT(take(), ElementsAre(info("76b8e0ad-a0f1-4d90-805d-6ae55386bd28"), info("bd d2 19 b8"),
                                  info("[\"\",\"\xF0\x9F\x98\x80\xEF\xBF\xBD(\"]"), info("aGn/ hi 226,130,172"),
                                  info("InvalidCharacterError atob takes base64 text only"),
                                  info("TypeError The encoded data was not valid UTF-8")));
}

TEST_F(PreludeRuntime, OutOfMemoryInAListenerIsNeverSwallowed) {
  load(R"(
    export function activate(api) {
      api.on("grow", () => { const keep = []; for (;;) keep.push(new Array(100000).fill(1)); });
    })",
       4);
  runtime_->message(R"({"jsonrpc":"2.0","method":"host/event","params":{"event":"grow"}})");
  // The runtime records its failure with reason memory while handling the event.
  ASSERT_TRUE(runtime_->failure().has_value());
  EXPECT_EQ(runtime_->failure()->reason, channel::StopReason::memory);
  // The out-of-memory error must not be reported through the listener-failure log as an ordinary
  // throw would be.
  for (const auto& text : take()) EXPECT_THAT(text, Not(HasSubstr("a listener failed")));
}

}  // namespace
}  // namespace quorvalent::prelude
