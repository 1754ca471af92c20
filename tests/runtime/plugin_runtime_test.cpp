/*
 * Drives PluginRuntime through its public calls and checks what it sends. This covers creation
 * from a prelude and its glue, and loads with their configure, appState and activate calls. It
 * also covers turns started by messages, ticks and app states, along with timers, deferred renders
 * and registry announcements. Limits that stop a plugin for good are tested, as is the reload
 * window that withholds committed renders until the plugin settles. A manual clock makes every
 * deadline exact, and most tests read back sent text, output or glue calls through the fixture.
 */
#include "runtime/plugin_runtime.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "runtime/runtime_fixture.hpp"

namespace quorvalent::runtime::testing {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// ---- Creation -------------------------------------------------------------------------------

TEST(PluginRuntimeCreation, PreludeFaultsAreTheCreationsError) {
  struct Case {
    const char* prelude;
    const char* error_start;
  };
  // A fault at each stage of creation fails it with its own prefix. The stages are a throw or
  // syntax error while the prelude runs, glue that is absent or not an object, a getter that
  // throws while the glue's functions are read, and a job that throws afterwards. An Error is
  // reported with its stack, so those expected starts end at the newline.
  const Case cases[] = {
      {"throw new TypeError('no way');", "the prelude: Error: no way\n"},
      {"throw 'plain';", "the prelude: \"plain\""},
      {"export const x = ;", "the prelude: Error: unexpected token"},
      {"globalThis.x = 1;", "the prelude has no glue: "},
      {"globalThis.__glue = 42;", "the prelude has no glue: "},
      {"globalThis.__glue = { get render() { throw new Error('no render') } };",
       "the prelude has no glue: Error: no render\n"},
      {"globalThis.__glue = {}; queueMicrotask(() => { throw new Error('late') });", "the prelude failed"},
  };
  engine::ManualClock clock;
  for (const Case& c : cases) {
    // The send callback is ignored; only the returned error is checked.
    auto made = PluginRuntime::create(
        "demo", [](std::string) {}, c.prelude, clock);
    ASSERT_FALSE(made.ok()) << c.prelude;
    EXPECT_THAT(made.error(), StartsWith(c.error_start)) << c.prelude;
  }
}

// The glue's functions are read once, at creation: replacing one later changes nothing.
TEST(PluginRuntimeCreation, TheGlueFunctionsAreReadOnce) {
  // The first message call replaces glue.message. The runtime holds the function it read at
  // creation, so the second call still runs the original.
  constexpr std::string_view prelude = R"JS(
    const send = __send;
    const glue = {
      message(text) {
        send(JSON.stringify(["first", text]));
        glue.message = () => send(JSON.stringify("replaced"));
        return 0;
      },
    };
    globalThis.__glue = glue;
  )JS";
  engine::ManualClock clock;
  std::vector<std::string> sent;
  auto made = PluginRuntime::create(
      "demo", [&](std::string text) { sent.push_back(std::move(text)); }, prelude, clock);
  ASSERT_TRUE(made.ok()) << made.error();
  (*made)->message("1");
  (*made)->message("2");
  EXPECT_THAT(sent, ElementsAre(R"(["first","1"])", R"(["first","2"])"));
}

TEST_F(RuntimeFixture, TheGlueIsTakenOffTheGlobalObjectAndTheNativesAreDeletable) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  take_sent();
  // typeof shows the glue and __send removed from the global object, while the natives stay
  // reachable through the natives object.
  eval("send([typeof globalThis.__glue, typeof globalThis.__send, typeof natives.send]); 0");
  EXPECT_THAT(take_output(), ElementsAre(R"(["undefined","undefined","function"])"));
}

// ---- Load -----------------------------------------------------------------------------------

TEST_F(RuntimeFixture, ALoadConfiguresActivatesAndFlushes) {
  auto load = spec({{"main.js", "export function activate() { natives.changed('views') }"}});
  load.grants = {"fs.read:/tmp", "net"};
  load.view_base = 7000;
  load.data_dir = "/data/demo";
  load.declared.commands = std::vector<std::string>{"demo.run"};
  load.declared.settings = R"({"size":3})";
  load.app_state = R"({"theme":"dark"})";
  ASSERT_TRUE(runtime_->load(load).ok());
  // The trace gives the load's order. Configure receives the spec as a single JSON text, then
  // appState runs, then activate with the module namespace. Only after activate does the flush
  // list the changed views and announce them.
  EXPECT_THAT(
      take_sent(),
      ElementsAre(
          R"({"trace":"configure","args":["{\"plugin\":\"demo\",\"id\":\"dev.demo\",\"grants\":[\"fs.read:/tmp\",\"net\"],\"viewBase\":7000,\"dataDir\":\"/data/demo\",\"commands\":[\"demo.run\"],\"settings\":{\"size\":3}}"]})",
          R"({"trace":"appState","args":["{\"theme\":\"dark\"}"]})", R"({"trace":"activate","args":["namespace"]})",
          R"({"trace":"list","args":["views"]})", R"({"jsonrpc":"2.0","method":"ui/views","params":{"views":[]}})"));
}

TEST_F(RuntimeFixture, AbsentPartsOfTheSpecAreNullAndAnAppStateThatIsNoObjectIsEmpty) {
  auto load = trivial_spec();
  // An app state that is JSON but not an object reaches the plugin as {} during load. A later
  // app_state call passes its text through as is, even null.
  load.app_state = "[1,2]";
  ASSERT_TRUE(runtime_->load(load).ok());
  EXPECT_THAT(
      take_sent(),
      ElementsAre(
          R"({"trace":"configure","args":["{\"plugin\":\"demo\",\"id\":\"dev.demo\",\"grants\":[],\"viewBase\":0,\"dataDir\":null,\"commands\":null,\"settings\":null}"]})",
          R"({"trace":"appState","args":["{}"]})", R"({"trace":"activate","args":["namespace"]})"));
  runtime_->app_state("null");
  EXPECT_THAT(take_sent(), ElementsAre(R"({"trace":"appState","args":["null"]})"));
}

TEST_F(RuntimeFixture, LoadErrorsLeaveTheRuntimeUsable) {
  struct Case {
    Files files;
    const char* error_start;
  };
  // Each case fails at a different step: a missing main.js, a syntax error, top-level await in the
  // entry or an import, a throw while evaluating, a throw in activate, and a missing import.
  // Thrown values that are not Errors come back as JSON text, and stacks name modules with a ?v=
  // query.
  const Case cases[] = {
      {{{"other.js", ""}}, "the plugin has no file main.js"},
      {{{"main.js", "export function activate( {"}}, "Error: "},
      {{{"main.js", "await 0; export function activate() {}"}},
       "a plugin's modules cannot wait at their top level; wait inside activate instead"},
      {{{"main.js", "import './lib.js'; export function activate() {}"}, {"lib.js", "await null;"}},
       "a plugin's modules cannot wait at their top level; wait inside activate instead"},
      {{{"main.js", "throw 'top level'; export function activate() {}"}}, "top level"},
      {{{"main.js", "throw {code: 7}; export function activate() {}"}}, R"({"code":7})"},
      {{{"main.js", "export function activate() { throw new RangeError('bad start') }"}},
       "Error: bad start\n    at activate (main.js?v="},
      {{{"main.js", "export function activate() { throw 'as text' }"}}, "\"as text\""},
      {{{"main.js", "import './missing.js'; export function activate() {}"}},
       "Error: Error loading module 'missing.js?v="},
  };
  for (const Case& c : cases) {
    auto loaded = runtime_->load(spec(c.files));
    ASSERT_FALSE(loaded.ok()) << c.error_start;
    EXPECT_THAT(loaded.error(), StartsWith(c.error_start));
    EXPECT_THAT(take_output(), ElementsAre()) << "the fault is told once, as the load's error";
    EXPECT_EQ(runtime_->failure(), std::nullopt);
  }
  take_sent();
  EXPECT_TRUE(runtime_->load(trivial_spec()).ok());
  // A failed load still counts as loaded, so the next load is a reload; with no call out, its
  // window closes at its own flush.
  EXPECT_THAT(take_glue_calls(), ElementsAre("unload", "configure", "appState", "activate", "settled", "release"));
}

TEST_F(RuntimeFixture, AnUnhandledRejectionAtTopLevelIsReportedAndTheLoadGoesOn) {
  // A rejection left unhandled while the entry module evaluates is logged, and the load still
  // succeeds.
  ASSERT_TRUE(runtime_->load(spec({{"main.js", "Promise.reject('aside'); export function activate() {}"}})).ok());
  EXPECT_THAT(take_output(), ElementsAre(log("a promise failed and nothing caught it: aside")));
}

TEST_F(RuntimeFixture, PluginsImportTheBuiltInModules) {
  // Bare specifiers load built-in modules, relative paths resolve against the importing file's
  // directory, and a .json file imports as its parsed value.
  const Files files = {
      {"main.js",
       "import { z } from 'zod'; import { ui } from 'quorvalent'; import { answer } from './lib/answer.js';"
       "export function activate() { send([ui, z.object({n: z.number()}).parse({n: answer}).n]) }"},
      {"lib/answer.js", "import data from '../data.json'; export const answer = data.answer;"},
      {"data.json", R"({"answer": 42})"}};
  ASSERT_TRUE(runtime_->load(spec(files)).ok());
  EXPECT_THAT(take_output(), ElementsAre(R"(["test",42])"));
}

TEST_F(RuntimeFixture, TheEntryIsLoadedUnderANewGenerationEachTime) {
  // counter.js bumps a global each time it runs. Globals outlive loads, so seeing 1, 2 and 3 shows
  // the imports were evaluated afresh on every load instead of reused.
  const Files files = {{"main.js", "import {count} from './counter.js'; export function activate() { send(count) }"},
                       {"counter.js", "globalThis.loads = (globalThis.loads ?? 0) + 1; export const count = loads;"}};
  for (const char* expected : {"1", "2", "3"}) {
    ASSERT_TRUE(runtime_->load(spec(files)).ok());
    EXPECT_THAT(take_output(), ElementsAre(expected));
  }
}

TEST_F(RuntimeFixture, AFailingConfigureIsOnlyLogged) {
  eval("0");
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  take_sent();
  // The throwing hook is installed after a first load, so only the second load's configure fails;
  // that failure is logged while the load succeeds.
  eval("hooks.configure = () => { throw 'no config' }; 0");
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  EXPECT_THAT(take_output(), ElementsAre(log("demo failed in configure: \"no config\"")));
}

TEST_F(RuntimeFixture, TheSettingsViewIsHandedItsModule) {
  auto load = spec({{"main.js", "export function activate() {}"},
                    {"settings.js", "export default function () { send('settings view') }"}});
  // The settings view module's default export is called during load. A throw from it fails the
  // load under the module's name, and a name matching no file is refused as a missing file.
  load.declared.settings_view = "settings.js";
  ASSERT_TRUE(runtime_->load(load).ok());
  EXPECT_THAT(take_output(), ElementsAre(R"("settings view")"));

  load.files[1].second = "export default function () { throw new Error('no view') }";
  auto loaded = runtime_->load(load);
  ASSERT_FALSE(loaded.ok());
  EXPECT_THAT(loaded.error(), StartsWith("the settings view settings.js: Error: no view\n"));

  load.declared.settings_view = "absent.js";
  EXPECT_EQ(runtime_->load(load).error(), "the plugin has no file absent.js");
}

TEST_F(RuntimeFixture, ARefusedSeedLeavesNoRandomSource) {
  auto load = trivial_spec();
  // A seed of the right length with one non-hex digit does not fail the load. It is logged and the
  // random source is left empty, so randomBytes throws later.
  load.seed = std::string(63, 'a') + "g";
  ASSERT_TRUE(runtime_->load(load).ok());
  EXPECT_THAT(take_output(), ElementsAre(log("demo: crypto is unavailable: the random seed is not hex")));
  eval("try { natives.randomBytes(4) } catch (e) { send(e.name + ': ' + e.message) } 0");
  EXPECT_THAT(take_output(), ElementsAre(R"("InternalError: crypto has no random source")"));
}

// ---- Turns, jobs and rejections ---------------------------------------------------------------

TEST_F(RuntimeFixture, FailuresInsideTurnsAreLoggedWithTheirPlace) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  take_sent();
  struct Case {
    const char* code;
    std::string log;
  };
  // Each place a failure happens has its own log form. A throw in the turn names the glue call it
  // was in, and a throw in a job names only the plugin. A lone surrogate in the text becomes
  // U+FFFD, and an unhandled rejection gives its value as JSON.
  const Case cases[] = {
      {"throw 42", "demo failed in message: 42"},
      {"queueMicrotask(() => { throw 'in a job' }); 0", "demo: in a job"},
      {"queueMicrotask(() => { throw 'half a pair \\udc00' }); 0", "demo: half a pair \xEF\xBF\xBD"},
      {"Promise.reject({why: 'none'}); 0", "a promise failed and nothing caught it: {\"why\":\"none\"}"},
  };
  for (const Case& c : cases) {
    eval(c.code);
    EXPECT_THAT(take_output(), ElementsAre(log(c.log))) << c.code;
  }
  // A rejection that finds its handler later in the same turn was never unhandled.
  eval("Promise.reject('caught later').catch(() => {}); 0");
  EXPECT_THAT(take_output(), IsEmpty());
  eval("queueMicrotask(() => { throw 'in a job' }); throw 'in the turn'");
  EXPECT_THAT(take_output(), ElementsAre(log("demo: in a job"), log("demo failed in message: \"in the turn\"")))
      << "a turn's error is logged after its jobs' errors";
  eval("Promise.resolve().then(() => { throw new Error('deep') }).catch(() => {}); 0");
  EXPECT_THAT(take_output(), ElementsAre()) << "a handled rejection says nothing";
  EXPECT_EQ(runtime_->failure(), std::nullopt);
}

TEST_F(RuntimeFixture, AnEndlessLoopStopsThePluginForGood) {
  auto load = trivial_spec();
  load.limits.busy_ms = 50;
  ASSERT_TRUE(runtime_->load(load).ok());
  // A timer and a dirty view are left pending, so the test can show that neither fires nor renders
  // after the stop.
  eval("natives.timerSet(1, 10); natives.markDirty(3); 0");
  take_sent();
  // set_step makes time pass while the loop spins, so the 50 ms busy limit is reached; setting it
  // back to zero keeps the later deadline checks still.
  clock_.set_step(milliseconds(1));
  eval("natives.timerSet(2, 10); for (;;) {}");
  clock_.set_step(milliseconds(0));
  ASSERT_TRUE(runtime_->failure());
  EXPECT_EQ(*runtime_->failure(),
            (StopReport{channel::StopReason::busy, "demo ran JavaScript for more than 50 ms without a break"}));
  EXPECT_THAT(take_output(), ElementsAre()) << "no log, no render after the stop";
  EXPECT_EQ(runtime_->next_deadline(), std::nullopt);

  // Every entry point is tried after the stop. A late tick, a message, an app state and an unload
  // must all send nothing, and a new load returns the stop's message as its error.
  clock_.advance(std::chrono::seconds(5));
  runtime_->tick();
  runtime_->message(R"({"jsonrpc":"2.0","method":"eval","params":{"code":"0"}})");
  runtime_->app_state("{}");
  runtime_->unload(false);
  EXPECT_THAT(take_sent(), ElementsAre()) << "no JavaScript runs again";
  EXPECT_EQ(runtime_->load(trivial_spec()).error(), "demo ran JavaScript for more than 50 ms without a break");
}

TEST_F(RuntimeFixture, ALimitPassedWhileConfiguringStopsTheLoadBeforeThePluginsCodeRuns) {
  eval("hooks.configure = () => { for (;;) {} }; 0");
  take_sent();
  auto load = spec({{"main.js", "send('evaluated'); export function activate() {}"}});
  load.limits.busy_ms = 50;
  // The hook loops during configure, so the limit is passed before main.js is evaluated and
  // 'evaluated' is never sent.
  clock_.set_step(milliseconds(1));
  auto loaded = runtime_->load(load);
  clock_.set_step(milliseconds(0));
  EXPECT_EQ(loaded.error(), "demo ran JavaScript for more than 50 ms without a break");
  EXPECT_THAT(take_glue_calls(), ElementsAre("configure")) << "neither the entry module nor activate runs";
}

TEST_F(RuntimeFixture, AnAllocationPastTheMemoryLimitStopsThePlugin) {
  auto load = trivial_spec();
  load.limits.memory_mb = 1;
  // What the prelude already holds counts too; give the plugin room over it.
  load.limits.memory_mb = runtime_->engine().memory().in_use() / 1048576 + 2;
  ASSERT_TRUE(runtime_->load(load).ok());
  take_sent();
  // Ten million live objects far exceed two MiB above the prelude's use. The limit is therefore
  // passed inside this one turn, and nothing else goes out.
  eval("const kept = []; for (let i = 0; i < 1e7; i++) kept.push({i}); 0");
  ASSERT_TRUE(runtime_->failure());
  EXPECT_EQ(runtime_->failure()->reason, channel::StopReason::memory);
  EXPECT_EQ(runtime_->failure()->message,
            "demo used more than its " + std::to_string(load.limits.memory_mb) + " MiB of memory");
  EXPECT_THAT(take_output(), ElementsAre());
}

TEST_F(RuntimeFixture, AMemoryLimitBelowWhatThePreludeHoldsStopsAtTheFirstAllocation) {
  auto load = spec({{"main.js", "export function activate() { globalThis.big = new Array(100000).fill(1) }"}});
  // One MiB is below what the prelude holds, so the first allocation in activate is already over
  // the limit. The stop is both the load's error and the runtime's recorded failure.
  load.limits.memory_mb = 1;
  auto loaded = runtime_->load(load);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "demo used more than its 1 MiB of memory");
  EXPECT_EQ(runtime_->failure()->reason, channel::StopReason::memory);
}

// Built-in modules are read from bytecode; reading one past the limit stops the plugin as
// compiling it did.
TEST_F(RuntimeFixture, ABuiltinModuleReadPastTheMemoryLimitStopsThePlugin) {
  for (const char* name : {"zod", "effect/Schema"}) {
    SCOPED_TRACE(name);
    // Each module gets a new runtime, because a stop from the previous iteration is permanent.
    create();
    auto load = spec({{"main.js", std::string("import * as m from '") + name + "'; export function activate() {}"}});
    // Room for less than the module's bytecode makes, which is more than 1 MiB for each.
    load.limits.memory_mb = runtime_->engine().memory().in_use() / 1048576 + 1;
    auto loaded = runtime_->load(load);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "demo used more than its " + std::to_string(load.limits.memory_mb) + " MiB of memory");
    ASSERT_TRUE(runtime_->failure());
    EXPECT_EQ(runtime_->failure()->reason, channel::StopReason::memory);
  }
}

TEST_F(RuntimeFixture, DeepRecursionIsAnErrorNotAStop) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  take_sent();
  // Unbounded recursion raises a catchable stack overflow error. It is logged like any failure in
  // a turn and leaves failure() empty.
  eval("function down(n) { return down(n + 1) + 1 } down(0)");
  auto output = take_output();
  ASSERT_EQ(output.size(), 1u);
  EXPECT_THAT(output[0], HasSubstr("demo failed in message: Error: Maximum call stack size exceeded"));
  EXPECT_EQ(runtime_->failure(), std::nullopt);
}

// ---- Messages, timers and the flush ------------------------------------------------------------

TEST_F(RuntimeFixture, AgentEventsDeferRendersBy30MsAndOtherMessagesFlushAtOnce) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  eval("views[4] = () => '{\"view\":4}'; 0");
  take_sent();
  const auto start = clock_.now();

  // An eval whose code ends in 1 is an agent event, and its render waits 30 ms from the first such
  // event. A second event 10 ms later does not move that deadline.
  eval("natives.markDirty(4); 1");
  EXPECT_EQ(runtime_->next_deadline(), start + milliseconds(30));
  clock_.advance(milliseconds(10));
  eval("natives.markDirty(4); 1");
  EXPECT_EQ(runtime_->next_deadline(), start + milliseconds(30)) << "the first event's deadline holds";
  EXPECT_THAT(take_output(), ElementsAre());
  // At 29 ms nothing is due; the patch goes out at exactly 30 ms and the deadline clears.
  clock_.advance(milliseconds(19));
  runtime_->tick();
  EXPECT_THAT(take_output(), ElementsAre());
  clock_.advance(milliseconds(1));
  runtime_->tick();
  EXPECT_THAT(take_output(), ElementsAre(R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":4}})"));
  EXPECT_EQ(runtime_->next_deadline(), std::nullopt);

  // An ordinary message right after an agent event flushes the waiting render at once and drops
  // its deadline.
  eval("natives.markDirty(4); 1");
  eval("0");
  EXPECT_THAT(take_output(), ElementsAre(R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":4}})"));
  EXPECT_EQ(runtime_->next_deadline(), std::nullopt);
}

TEST_F(RuntimeFixture, AnAgentEventStillAnnouncesChangedRegistriesAtOnce) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  take_sent();
  // A registry change is announced in the same turn even during an agent event; only renders wait.
  eval("lists.commands = [{id: 'a'}]; natives.changed('commands'); 1");
  EXPECT_THAT(take_output(),
              ElementsAre(R"({"jsonrpc":"2.0","method":"ui/commands","params":{"commands":[{"id":"a"}]}})"));
}

TEST_F(RuntimeFixture, RegistriesAreAnnouncedInTheirOrderAndToolsOnlyAfterTheFirstLoad) {
  const char* all_kinds =
      "for (const k of ['palette', 'agents', 'tools', 'mentions', 'tool_renderers', 'slash', 'commands', 'views', "
      "'view']) natives.changed(k);";
  // All nine names change in one activate, yet announcements come in the runtime's own order, not
  // call order. During the first load agents and tools are left out, and 'view' announces nothing.
  ASSERT_TRUE(runtime_->load(spec({{"main.js", std::string("export function activate() {") + all_kinds + "}"}})).ok());
  EXPECT_THAT(take_output(), ElementsAre(R"({"jsonrpc":"2.0","method":"ui/views","params":{"views":[]}})",
                                         R"({"jsonrpc":"2.0","method":"ui/commands","params":{"commands":[]}})",
                                         R"({"jsonrpc":"2.0","method":"ui/slash","params":{"commands":[]}})",
                                         R"({"jsonrpc":"2.0","method":"ui/tool_renderers","params":{"renderers":[]}})",
                                         R"({"jsonrpc":"2.0","method":"ui/mentions","params":{"mentions":[]}})",
                                         R"({"jsonrpc":"2.0","method":"ui/palette","params":{"providers":[]}})"));
  // After the load, tools and agents go out as host notifications with empty params, tools first
  // whatever the call order.
  eval("natives.changed('agents'); natives.changed('tools'); 0");
  EXPECT_THAT(take_output(), ElementsAre(R"({"jsonrpc":"2.0","method":"host/tools.changed","params":{}})",
                                         R"({"jsonrpc":"2.0","method":"host/agents.changed","params":{}})"));
  eval("hooks.list = () => undefined; natives.changed('views'); 0");
  EXPECT_THAT(take_output(), ElementsAre()) << "a list that is not text sends nothing";
}

TEST_F(RuntimeFixture, AFlushRendersAtMostFourPassesInAscendingOrder) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  // View 9 marks itself dirty each time it renders, so it is rendered once per pass, while 5 and 2
  // render only in the first pass.
  eval(
      "views[9] = () => { natives.markDirty(9); return '{\"view\":9}' };"
      "views[2] = () => '';"
      "views[5] = (commit) => JSON.stringify({view: 5, commit}); 0");
  take_sent();
  eval(
      "natives.markDirty(9); natives.markDirty(5); natives.markDirty(2); natives.markDirty(5); natives.markDirty(77); "
      "0");
  // Ascending order puts 5, with commit true outside a reload, before 9. View 2's empty text and
  // 77, which has no view, send nothing, and 5, marked twice, renders once. The pass limit stops 9
  // at four patches.
  EXPECT_THAT(take_output(), ElementsAre(R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":5,"commit":true}})",
                                         R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":9}})",
                                         R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":9}})",
                                         R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":9}})",
                                         R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":9}})"));
  runtime_->app_state("{}");
  EXPECT_THAT(take_output(), ElementsAre(R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":9}})",
                                         R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":9}})",
                                         R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":9}})",
                                         R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":9}})"))
      << "still dirty after the fourth pass, so the next flush renders it again";
}

TEST_F(RuntimeFixture, NoViewIdThePluginWasNotHandedLeavesTheRuntime) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  // View 3's patch names view 5001, and the views list holds 5001, an id never handed to this
  // plugin; both are logged instead of sent. The two messages sent directly give no output at all,
  // and view 4's own patch goes through.
  eval(
      "views[3] = () => '{\"view\":5001,\"ops\":[]}';"
      "views[4] = () => '{\"view\":4,\"ops\":[]}';"
      "lists.views = [{id: 2}, {id: 5001, slot: 'panel'}]; 0");
  take_sent();
  eval(
      "send({jsonrpc: '2.0', method: 'ui/patch', params: {view: 5001, ops: []}});"
      "send({jsonrpc: '2.0', id: 9, method: 'ui/views', params: {views: []}});"
      "natives.changed('views'); natives.markDirty(3); natives.markDirty(4); natives.markDirty(5001); 0");
  EXPECT_THAT(take_output(), ElementsAre(log("demo: the list of views was not sent: view 5001 is not this plugin's"),
                                         log("demo: a patch for view 3 named another view; it was not sent"),
                                         R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":4,"ops":[]}})"));
  // With only id 2 left, the list passes the check and is sent.
  eval("lists.views = [{id: 2}]; natives.changed('views'); 0");
  EXPECT_THAT(take_output(), ElementsAre(R"({"jsonrpc":"2.0","method":"ui/views","params":{"views":[{"id":2}]}})"));
}

TEST_F(RuntimeFixture, TimersFireOnceInDeadlineThenIdOrder) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  const auto start = clock_.now();
  // Setting id 1 again replaces its 10 ms deadline with 20 ms, clearing 4 removes the 5 ms timer,
  // and clearing unknown id 99 is ignored. All three remaining timers therefore share the 20 ms
  // deadline and fire in id order.
  eval(
      "hooks.timer = (id) => send('timer ' + id);"
      "natives.timerSet(3, 20); natives.timerSet(1, 10); natives.timerSet(1, 20); natives.timerSet(2, 20);"
      "natives.timerSet(4, 5); natives.timerClear(4); natives.timerClear(99); 0");
  take_sent();
  EXPECT_EQ(runtime_->next_deadline(), start + milliseconds(20));
  clock_.advance(milliseconds(19));
  runtime_->tick();
  EXPECT_THAT(take_output(), ElementsAre());
  clock_.advance(milliseconds(1));
  runtime_->tick();
  EXPECT_THAT(take_output(), ElementsAre(R"("timer 1")", R"("timer 2")", R"("timer 3")"));
  // Timers fire once: a second tick finds nothing and no deadline remains.
  runtime_->tick();
  EXPECT_THAT(take_output(), ElementsAre());
  EXPECT_EQ(runtime_->next_deadline(), std::nullopt);
}

TEST_F(RuntimeFixture, TimerDelaysAreClamped) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  const auto start = clock_.now();
  // Negative delays become zero, huge ones are capped at a billion seconds, and fractions of a
  // millisecond are kept to the microsecond.
  eval("natives.timerSet(1, -5); 0");
  EXPECT_EQ(runtime_->next_deadline(), start);
  eval("natives.timerClear(1); natives.timerSet(1, 1e15); 0");
  EXPECT_EQ(runtime_->next_deadline(), start + std::chrono::seconds(1000000000));
  eval("natives.timerClear(1); natives.timerSet(1, 2.5); 0");
  EXPECT_EQ(runtime_->next_deadline(), start + std::chrono::microseconds(2500));
}

TEST_F(RuntimeFixture, UnloadStopsTimersRendersAndAnnouncements) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  eval("natives.timerSet(1, 10); 1");  // an agent event: the render waits
  eval("natives.markDirty(1); natives.changed('views'); 1");
  take_sent();
  // unload(true) sends only its own trace; the pending render, announcement and timer are dropped
  // and no deadline is left.
  runtime_->unload(true);
  EXPECT_THAT(take_sent(), ElementsAre(R"({"trace":"unload","args":[true]})"));
  EXPECT_EQ(runtime_->next_deadline(), std::nullopt);
}

// ---- The reload window ---------------------------------------------------------------------------

TEST_F(RuntimeFixture, AReloadRendersWithoutCommitUntilSettled) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  eval(
      "views[1] = (commit) => commit ? '{\"view\":1}' : '';"
      "hooks.release = () => { natives.markDirty(1); for (const k of ['views', 'tools']) natives.changed(k) };"
      "settledValue = false; 0");
  take_sent();
  const auto reloaded_at = clock_.now();
  ASSERT_TRUE(
      runtime_
          ->load(spec({{"main.js", "export function activate() { natives.markDirty(1); natives.changed('views') }"}}))
          .ok());
  // With settledValue false the window stays open after activate. Render is called without commit,
  // so view 1 sends nothing, and a one-second deadline closes the window if no answer comes.
  EXPECT_THAT(take_glue_calls(), ElementsAre("unload", "configure", "appState", "activate", "settled", "render"));
  EXPECT_EQ(runtime_->next_deadline(), reloaded_at + std::chrono::seconds(1));

  eval("natives.markDirty(1); 0");
  EXPECT_THAT(take_glue_calls(), ElementsAre("message", "settled", "render")) << "no list: nothing is announced";

  // Once settledValue is true the next turn closes the window. Release runs, the views list and
  // tools change are announced, and view 1 renders with commit true and sends its patch.
  eval("settledValue = true; 0");
  EXPECT_THAT(
      take_sent(),
      ElementsAre(
          R"({"trace":"message","args":["{\"jsonrpc\":\"2.0\",\"method\":\"eval\",\"params\":{\"code\":\"settledValue = true; 0\"}}"]})",
          R"({"trace":"settled","args":[]})", R"({"trace":"release","args":[]})",
          R"({"trace":"list","args":["views"]})", R"({"jsonrpc":"2.0","method":"ui/views","params":{"views":[]}})",
          R"({"jsonrpc":"2.0","method":"host/tools.changed","params":{}})", R"({"trace":"render","args":[1,true]})",
          R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":1}})"));
  EXPECT_EQ(runtime_->next_deadline(), std::nullopt);
}

TEST_F(RuntimeFixture, AReloadWindowClosesAfterOneSecondWithoutAnAnswer) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  eval("settledValue = false; 0");
  runtime_->unload(true);
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  take_sent();
  // Nothing happens at 999 ms; the tick at exactly one second calls release and clears the
  // deadline.
  clock_.advance(std::chrono::milliseconds(999));
  runtime_->tick();
  EXPECT_THAT(take_glue_calls(), ElementsAre());
  clock_.advance(std::chrono::milliseconds(1));
  runtime_->tick();
  EXPECT_THAT(take_glue_calls(), ElementsAre("release"));
  EXPECT_EQ(runtime_->next_deadline(), std::nullopt);
}

TEST_F(RuntimeFixture, AFailedReloadReleasesAtOnce) {
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  take_sent();
  // A reload whose activate throws skips settled and calls release within the same load, leaving
  // no deadline.
  EXPECT_FALSE(runtime_->load(spec({{"main.js", "export function activate() { throw 1 }"}})).ok());
  EXPECT_THAT(take_glue_calls(), ElementsAre("unload", "configure", "appState", "activate", "release"));
  EXPECT_EQ(runtime_->next_deadline(), std::nullopt);
}

}  // namespace
}  // namespace quorvalent::runtime::testing
