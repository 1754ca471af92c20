// Plugins written with the effect bridge, through the built binary: the live services against
// the test host, failures as tagged errors, scoped registrations released when their scope or the
// plugin's unload closes (once), views running effects, and the word-count example's own tests
// against the in-memory fakes.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "support/service_broker.hpp"
#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

// Runs the case a "go" event names, in the plugin's scope, and logs "{case} ok {value}" or
// "{case} failed {error as JSON}".
const char* const kLive = R"(import * as Effect from "effect/Effect";
import * as Exit from "effect/Exit";
import * as Fiber from "effect/Fiber";
import * as Scope from "effect/Scope";
import * as Stream from "effect/Stream";
import { z } from "zod";
import {
  Agents, Commands, Env, Events, Fs, Hooks, Host, Kernel, NeedsReview, Net, Palette, Plugin, Process, Settings, Slash,
  Storage, Tools, Views, runPlugin,
} from "quorvalent/effect";

const shown = (e: any) => JSON.stringify({ ...e, message: e.message });

const report = (label: string, effect: Effect.Effect<unknown, any>) =>
  Effect.match(effect, {
    onSuccess: (value) => console.log(`${label} ok ${JSON.stringify(value)}`),
    onFailure: (error) => console.log(`${label} failed ${shown(error)}`),
  });

const program = Effect.gen(function* () {
  const plugin = yield* Plugin;
  const host = yield* Host;
  const kernel = yield* Kernel;
  const fs = yield* Fs;
  const env = yield* Env;
  const storage = yield* Storage;
  const settings = yield* Settings;
  const processes = yield* Process;
  const events = yield* Events;
  const scope = yield* Effect.scope;

  yield* (yield* Views).slot(
    "panel",
    ({ run }) => [
      { type: "button", label: "fail", onClick: () => run(Effect.fail(new NeedsReview({ message: "later" }))) },
      { type: "button", label: "stop", onClick: () => run(Effect.interrupt) },
      { type: "button", label: "hang", onClick: () => run(Effect.never) },
    ],
    { title: "Live" },
  );
  yield* (yield* Commands).register("live.die", Effect.die(new Error("boom")), { title: "Die" });
  yield* (yield* Tools).register({
    name: "double",
    description: "Doubles n",
    input: z.object({ n: z.number() }),
    output: z.object({ twice: z.number() }),
    run: ({ n }) => Effect.succeed(n < 0 ? { twice: "negative" } : { twice: n * 2 }),
  } as any);

  yield* (yield* Slash).register({
    name: "shout",
    description: "Shouts",
    run: (input) => Effect.succeed({ action: "insert", text: input.toUpperCase() }),
  });
  yield* (yield* Palette).provider({
    id: "notes",
    prefix: "#",
    title: "Notes",
    search: (query) => Effect.succeed([{ id: query, title: `note ${query}` }]),
    run: (item) => Effect.sync(() => console.log(`palette ran ${JSON.stringify(item)}`)),
  });
  yield* (yield* Hooks).on("before_prompt", ({ text }) => Effect.succeed({ text: `${text}!` }));
  const agent = yield* (yield* Agents).register({
    id: "echo",
    name: "Echo",
    description: "Says it back",
    prompt: (params) => Effect.succeed({ said: params.text }),
    new_session: () => Effect.fail(new NeedsReview({ message: "sessions need review" })),
  });

  const cases: Record<string, Effect.Effect<unknown, never, any>> = {
    plugin: report("plugin", Effect.succeed([plugin.name, plugin.id, typeof plugin.api.slot, typeof agent.emit])),
    host: report("host", host.call("host/chats.list", { all: true })),
    hostFails: report("hostFails", host.call("host/chats.remove", { id: 1 })),
    kernel: report("kernel", kernel.call("open_url", { url: "x" })),
    read: report("read", Effect.map(fs.read("a.bin", { encoding: "binary" }), (bytes) => Array.from(bytes as Uint8Array))),
    refused: report("refused", env.get("HOME")),
    storage: report("storage", Effect.all([storage.get("n", z.number()), storage.get("gone", z.number())])),
    badStored: report("badStored", storage.get("n", z.string())),
    settings: report("settings", settings.get("theme", z.enum(["dark", "light"]))),
    long: report("long", host.call("host/slow", {})),
    ticks: report("ticks", Stream.runCollect(Stream.take(events.stream("tick"), 2))),
    twice: report(
      "twice",
      Effect.gen(function* () {
        const inner = yield* Scope.make();
        const watch = yield* Scope.provide(inner)(fs.watch("dir", () => undefined));
        yield* Scope.close(inner, Exit.void);
        yield* Scope.close(inner, Exit.void);
        return watch.watchId;
      }),
    ),
    watch: report("watch", Effect.map(fs.watch("kept", () => undefined), (watch) => watch.watchId)),
    spawn: report("spawn", Effect.map(processes.spawn("sleep", ["60"]), (child) => child.pid)),
    sse: report(
      "sse",
      Effect.flatMap(Net, (net) => Stream.runCollect(Stream.take(net.sse("https://example.test/events"), 1))),
    ),
    // An idle event stream, its read pending, released when a "stop" event comes.
    idleSse: Effect.gen(function* () {
      const net = yield* Net;
      const fiber = yield* Effect.forkChild(Stream.runDrain(net.sse("https://example.test/idle")), {
        startImmediately: true,
      });
      yield* Stream.runHead(events.stream("stop"));
      yield* Fiber.interrupt(fiber);
      console.log("idleSse released");
    }),
    // Interrupted when a "stop" event comes.
    fetch: Effect.gen(function* () {
      const net = yield* Net;
      const fiber = yield* Effect.forkChild(net.fetch("https://example.test/a"), { startImmediately: true });
      yield* Stream.runHead(events.stream("stop"));
      yield* Fiber.interrupt(fiber);
      console.log("fetch interrupted");
    }),
  };
  yield* Effect.forkIn(
    Stream.runForEach(events.stream("go"), (event) => Effect.forkIn(cases[String(event.case)], scope)),
    scope,
  );
  console.log("live is ready");
});

export const activate = runPlugin(program);
)";

// A program that fails after it registered its view.
const char* const kFailing = R"(import * as Effect from "effect/Effect";
import { Host, Views, runPlugin } from "kestrelvane/effect";

export const activate = runPlugin(
  Effect.gen(function* () {
    yield* (yield* Views).slot("panel", () => ({ type: "text", text: "still here" }));
    yield* (yield* Host).call("host/boot", {});
  }),
);
)";

// A plain plugin with no effect bridge, loaded beside "live" so a test can check that it still
// answers a "ping" event with a "pong" log after "live" has failed or been unloaded.
const char* const kBystander = R"(export function activate(api) {
  api.on("ping", () => console.log("pong"));
}
)";

// The "notes" service contract, given to both provider and consumer as contract.ts so both sides
// check against the same schemas: find takes a numeric id, returns an object with a string text,
// and declares one error tagged NotFound that carries the id.
const char* const kContract = R"(import { z } from "zod";
import { defineService } from "kestrelvane/services";

export const Notes = defineService("notes", "1.0.0", {
  methods: {
    find: {
      params: z.object({ id: z.number() }),
      result: z.object({ text: z.string() }),
      errors: [z.object({ _tag: z.literal("NotFound"), id: z.number() })],
    },
  },
});
)";

// Provides Notes. find succeeds only for id 1 and names the calling plugin, taken from the second
// argument. Any other id fails with the declared NotFound error. "provided" is logged only after
// the provide effect has returned, and the broker test waits for that line.
const char* const kProvider = R"(import * as Effect from "effect/Effect";
import { Services, runPlugin } from "quorvalent/effect";
import { Notes } from "./contract.ts";

export const activate = runPlugin(
  Effect.gen(function* () {
    yield* (yield* Services).provide(Notes, {
      find: ({ id }, { caller }) =>
        id === 1
          ? Effect.succeed({ text: `first, for ${caller.plugin}` })
          : Effect.fail({ _tag: "NotFound" as const, id }),
    });
    console.log("provided");
  }),
);
)";

// Uses the service each time it comes, and once through a client of its own.
const char* const kConsumer = R"(import * as Effect from "effect/Effect";
import * as Option from "effect/Option";
import * as Stream from "effect/Stream";
import { Services, runPlugin, type EffectClient } from "quorvalent/effect";
import type { Notes } from "./contract.ts";

const use = (notes: EffectClient<typeof Notes>) =>
  Effect.gen(function* () {
    const found = yield* notes.find({ id: 1 });
    console.log(`found ${found.text}`);
    const missing: any = yield* Effect.flip(notes.find({ id: 9 }));
    console.log(`missing ${missing._tag} ${missing.id}`);
    const direct = yield* (yield* Services).client<typeof Notes>("notes");
    const invalid: any = yield* Effect.flip(direct.find({ id: "one" } as any));
    console.log(`invalid ${invalid._tag}`);
  });

export const activate = runPlugin(
  Effect.gen(function* () {
    const services = yield* Services;
    const scope = yield* Effect.scope;
    yield* Effect.forkIn(
      Stream.runForEach(services.when<typeof Notes>("notes"), (client) =>
        Option.isSome(client) ? use(client.value) : Effect.void,
      ),
      scope,
    );
  }),
);
)";

// Reads the whole file into a string. A path that cannot be opened gives an empty string, not an
// error, so a wrong example path shows up as a plugin with no code.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The next "host/log" of the plugin that starts with `prefix`.
std::string log_of(TestHost& host, std::string_view plugin, std::string_view prefix) {
  // Matches only this plugin's "host/log" messages whose text starts with `prefix`. An empty
  // prefix matches every log line of the plugin, and the word-count test relies on that to read
  // the lines one by one.
  Frame frame = host.next_where([&](const Frame& f) {
    return f.is_plugin_message(plugin) && f.message()["method"].str() == "host/log" &&
           f.message()["params"]["message"].str().starts_with(prefix);
  });
  // Returns the whole message, not only the prefix, so callers compare the full line.
  return frame.message()["params"]["message"].str();
}

// Counts every message of that method from the plugin, whatever its params; the tests use it on
// frames gathered after shutdown.
int count_calls(const std::vector<Frame>& frames, std::string_view plugin, std::string_view method) {
  int count = 0;
  for (const Frame& frame : frames) {
    if (frame.is_plugin_message(plugin) && frame.message()["method"].str() == method) ++count;
  }
  return count;
}

// Each test gets a fresh host with canned answers for the host methods the live program calls,
// then loads "live" and "bystander". It waits for "live is ready", which is logged only after the
// "go" listener has been forked, so no "go" event is sent before anything hears it.
class LiveServices : public ::testing::Test {
 protected:
  void SetUp() override {
    // The "host" case logs this reply verbatim.
    host.on_request("host/chats.list", [](std::string_view, const Json&) { return R"({"chats":[]})"; });
    // The "read" case expects this data field to come back as the bytes [1,2,3].
    host.on_request("host/fs.read", [](std::string_view, const Json&) { return R"({"data":"AQID"})"; });
    // The watch id is "w-" followed by the watched path, so "twice" gets "w-dir" and "watch" gets
    // "w-kept", and the unwatch frames can be told apart by their params.
    host.on_request("host/fs.watch", [](std::string_view, const Json& params) {
      return R"({"watchId":"w-)" + params["path"].str() + R"("})";
    });
    host.on_request("host/fs.unwatch", [](std::string_view, const Json&) { return "{}"; });
    // Only key "n" holds a value, 4; every other key answers null. So "storage" logs [4,null],
    // because a null is no value and is not parsed, and "badStored" fails by parsing 4 as a
    // string.
    host.on_request("host/storage.get", [](std::string_view, const Json& params) {
      return params["key"].str() == "n" ? std::string(R"({"value":4})") : std::string(R"({"value":null})");
    });
    // The call operator of a non-mutable lambda is const, so the count lives behind a shared_ptr
    // that it can still increment. It starts at 40 and is pre-incremented, so the first spawn gets
    // pid 41 and the second gets pid 42.
    host.on_request("host/process.spawn", [pid = std::make_shared<int>(40)](std::string_view, const Json&) {
      return R"({"pid":)" + std::to_string(++*pid) + "}";
    });
    host.on_request("host/process.kill", [](std::string_view, const Json&) { return "{}"; });
    // Kill and stream close answer with empty objects. The tests count these frames after shutdown
    // rather than checking their replies.
    host.on_request("host/stream.close", [](std::string_view, const Json&) { return "{}"; });
    // "live" gets every grant its cases use except env, so env.get("HOME") in "refused" fails
    // inside the runtime. The declared theme "dark" is what the "settings" case reads and checks
    // against its enum.
    host.load(PluginLoad{.name = "live",
                         .files = {{"main.ts", kLive}},
                         .entry = "main.ts",
                         .grants = {"fs.read", "process", "tools.provide", "agents.provide", "net"},
                         .extra_members = R"("declared":{"settings":{"theme":"dark"}})"});
    host.load(PluginLoad{.name = "bystander", .files = {{"main.js", kBystander}}});
    EXPECT_EQ(log_of(host, "live", "live is ready"), "live is ready");
  }

  // Sends a "go" event for the case and returns that case's next log. The trailing space keeps
  // "host " from matching a "hostFails ..." line.
  std::string go(std::string_view name) {
    host.notify("live", "host/event", R"({"event":"go","case":")" + std::string(name) + R"("})");
    return log_of(host, "live", std::string(name) + " ");
  }

  TestHost host;
};

// The table cases are fully answered by SetUp's canned handlers. hostFails and kernel have no
// handler, so the test picks up their calls and answers them with errors by hand.
TEST_F(LiveServices, OperationsReachTheHostAndItsFailuresComeBackTagged) {
  struct Case {
    const char* name;
    const char* logged;
  };
  const Case cases[] = {
      {"plugin", R"(plugin ok ["live","test.live","function","function"])"},
      {"host", R"(host ok {"chats":[]})"},
      {"read", "read ok [1,2,3]"},
      // The runtime refuses a call without its grant before anything is sent.
      {"refused",
       R"(refused failed {"permission":"env","_tag":"PermissionNotGranted","message":"PermissionNotGranted: live has no grant for env"})"},
      // A stored null is no value, and is not parsed.
      {"storage", "storage ok [4,null]"},
      {"badStored",
       R"(badStored failed {"what":"storage.n","issues":[": Invalid input: expected string, received number"],"_tag":"ParseFailed","message":""})"},
      {"settings", R"(settings ok "dark")"},
  };
  // Each case waits for its own line before the next one is sent, so the outputs never interleave.
  for (const Case& c : cases) EXPECT_EQ(go(c.name), c.logged) << c.name;

  // The logged error carries the method, the code and the message under the tag HostCallFailed;
  // the plugin's params are checked first to show what went out.
  host.notify("live", "host/event", R"({"event":"go","case":"hostFails"})");
  Json call = host.next_call("live", "host/chats.remove");
  EXPECT_EQ(call["params"].raw(), R"({"id":1})");
  host.respond_error("live", call["id"], -32004, "no such chat");
  EXPECT_EQ(
      log_of(host, "live", "hostFails "),
      R"(hostFails failed {"method":"host/chats.remove","code":-32004,"_tag":"HostCallFailed","message":"no such chat"})");

  // Kernel calls go out as "kernel/" plus the name, but the logged error names the bare method
  // and, unlike HostCallFailed, carries no code.
  host.notify("live", "host/event", R"({"event":"go","case":"kernel"})");
  call = host.next_call("live", "kernel/open_url");
  host.respond_error("live", call["id"], -32000, "the kernel would not");
  EXPECT_EQ(log_of(host, "live", "kernel "),
            R"(kernel failed {"method":"open_url","_tag":"KernelCallFailed","message":"the kernel would not"})");
}

// The fetch is never answered, so it is still pending when "stop" interrupts its fiber. The
// interruption must send host/cancel naming that request's id before "fetch interrupted" is
// logged.
TEST_F(LiveServices, AnInterruptedFetchGivesItsRequestUp) {
  host.notify("live", "host/event", R"({"event":"go","case":"fetch"})");
  Json fetch = host.next_call("live", "host/net.fetch");
  EXPECT_EQ(fetch["params"]["url"].str(), "https://example.test/a");
  host.notify("live", "host/event", R"({"event":"stop"})");
  Json cancel = host.next_call("live", "host/cancel");
  // The raw id is compared, so the check holds whatever JSON type the request id has.
  EXPECT_EQ(cancel["params"].raw(), R"({"id":)" + fetch["id"].raw() + "}");
  EXPECT_EQ(log_of(host, "live", "fetch "), "fetch interrupted");
}

TEST_F(LiveServices, AnEventStreamEndsWhenItsConsumerStopsAndReleasesItsBodyOnce) {
  host.notify("live", "host/event", R"({"event":"go","case":"sse"})");
  Json fetch = host.next_call("live", "host/net.fetch");
  // Answering with a stream name lets later stream/data notifications that carry "ev" feed this
  // response's body.
  host.respond("live", fetch["id"], R"({"status":200,"stream":"ev"})");
  // "data: one\n\n" and a second event nobody takes.
  host.notify("live", "stream/data", R"({"stream":"ev","data":"ZGF0YTogb25lCgpkYXRhOiB0d28KCg=="})");
  // Stream.take(…, 1) ends after the first event, so the second event in the data is never logged.
  EXPECT_EQ(log_of(host, "live", "sse "), R"(sse ok [{"event":"message","data":"one"}])");

  // Idle, a read pending: the release aborts first, so it ends instead of waiting for ever.
  host.notify("live", "host/event", R"({"event":"go","case":"idleSse"})");
  // The "quiet" stream never gets data, so its body read stays pending until the release.
  Json idle = host.next_call("live", "host/net.fetch");
  host.respond("live", idle["id"], R"({"status":200,"stream":"quiet"})");
  // Run while idleSse waits for "stop", this shows the waiting fiber does not block the plugin's
  // other cases.
  EXPECT_EQ(go("plugin"), R"(plugin ok ["live","test.live","function","function"])");
  host.notify("live", "host/event", R"({"event":"stop"})");
  EXPECT_EQ(log_of(host, "live", "idleSse "), "idleSse released");
  // Checked again after the release, so the interruption left the plugin working.
  EXPECT_EQ(go("plugin"), R"(plugin ok ["live","test.live","function","function"])");
  // After exit, the frames passed over by earlier waits (skipped) and the ones still queued
  // (drain) are put together, so the counts below cover the whole run.
  host.shutdown();
  host.wait_exit();
  std::vector<Frame> frames = host.skipped();
  for (Frame& frame : host.drain()) frames.push_back(std::move(frame));
  int closes = 0;
  for (const Frame& frame : frames) {
    if (frame.is_plugin_message("live") && frame.message()["method"].str() == "host/stream.close") {
      ++closes;
    }
  }
  // One close for "ev" and one for "quiet": each body is closed once, and the shutdown closes
  // neither again.
  EXPECT_EQ(closes, 2);
}

// The input is parsed before run and the result after it. For n = -1, run returns twice:
// "negative", which fails the output schema. Both failures come back as a result with isError and
// a message prefixed by tool.double or tool.double.result, not as a JSON-RPC error.
TEST_F(LiveServices, ATaggedToolParsesItsInputAndItsResult) {
  struct Case {
    const char* input;
    const char* answer;
  };
  const Case cases[] = {
      {R"({"n":21})", R"({"content":[{"type":"text","text":"{\"twice\":42}"}],"structuredContent":{"twice":42}})"},
      {R"({"n":"x"})",
       R"({"content":[{"type":"text","text":"tool.double: n: Invalid input: expected number, received string"}],"isError":true})"},
      {R"({"n":-1})",
       R"({"content":[{"type":"text","text":"tool.double.result: twice: Invalid input: expected number, received string"}],"isError":true})"},
  };
  for (const Case& c : cases) {
    // The input is spliced in raw, so the string case sends an actual string.
    auto id = host.request("live", "tool/call", std::string(R"({"name":"double","input":)") + c.input + "}");
    EXPECT_EQ(host.answer("live", id)["result"].raw(), c.answer) << c.input;
  }
}

TEST_F(LiveServices, CallbacksTheHostCallsRunTheirEffects) {
  struct Case {
    const char* method;
    const char* params;
    const char* answer;
  };
  const Case cases[] = {
      {"slash/run", R"({"name":"shout","input":"hi"})", R"({"result":{"action":"insert","text":"HI"}})"},
      {"ui/palette_search", R"({"id":"notes","query":"x"})", R"({"result":{"items":[{"id":"x","title":"note x"}]}})"},
      {"hook/before_prompt", R"({"text":"hello","context":{}})", R"({"result":{"text":"hello!"}})"},
      {"agents/list", "{}", R"({"result":{"agents":[{"id":"echo","name":"Echo","description":"Says it back"}]}})"},
      {"agent/prompt", R"({"agentId":"echo","text":"yo"})", R"({"result":{"said":"yo"}})"},
      // A typed failure of a handler's effect is the request's failure.
      {"agent/new_session", R"({"agentId":"echo"})", R"({"error":{"code":-32603,"message":"sessions need review"}})"},
  };
  for (const Case& c : cases) {
    auto id = host.request("live", c.method, c.params);
    Json answer = host.answer("live", id);
    // Folds both reply shapes into one string so each expectation can state either a result or an
    // error. A reply whose result is JSON null is shown as its error.
    std::string outcome = answer["result"].is_null() ? R"({"error":)" + answer["error"].raw() + "}"
                                                     : R"({"result":)" + answer["result"].raw() + "}";
    EXPECT_EQ(outcome, c.answer) << c.method;
  }
  // The run's effect logs before the request is answered.
  auto run = host.request("live", "ui/palette_run", R"({"id":"notes","item":{"id":"x"}})");
  // Read before the answer: a log that came after the answer would still be found, so this step
  // shows the log is there, and the comment above states the order.
  EXPECT_EQ(log_of(host, "live", "palette ran"), R"(palette ran {"id":"x"})");
  EXPECT_EQ(host.answer("live", run)["result"].raw(), "{}");
}

TEST_F(LiveServices, AStreamWhoseConsumerStopsEarlyStopsListening) {
  host.notify("live", "host/event", R"({"event":"go","case":"ticks"})");
  // Three ticks are sent but the case takes two, so tick 3 is dropped once the stream stops
  // listening.
  for (int i = 1; i <= 3; ++i) host.notify("live", "host/event", R"({"event":"tick","n":)" + std::to_string(i) + "}");
  EXPECT_EQ(log_of(host, "live", "ticks "), R"(ticks ok [{"event":"tick","n":1},{"event":"tick","n":2}])");
  // Taken again, the stream hears only what comes after.
  host.notify("live", "host/event", R"({"event":"go","case":"ticks"})");
  // A new take subscribes afresh: tick 3 is not replayed, and only 4 and 5 are collected.
  host.notify("live", "host/event", R"({"event":"tick","n":4})");
  host.notify("live", "host/event", R"({"event":"tick","n":5})");
  EXPECT_EQ(log_of(host, "live", "ticks "), R"(ticks ok [{"event":"tick","n":4},{"event":"tick","n":5}])");
}

TEST_F(LiveServices, ViewEffectsFailVisiblyAndInterruptionsQuietly) {
  const std::string view = R"("view":1001,"event":"onClick","payload":{})";
  // An interrupted effect shows nothing; a failed one is told to the user under the view's title.
  auto stop = host.request("live", "ui/event", R"({"node":3,"seq":1,)" + view + "}");
  EXPECT_EQ(host.answer("live", stop)["result"].raw(), R"({"handled":true})");
  auto fail = host.request("live", "ui/event", R"({"node":2,"seq":2,)" + view + "}");
  // The effect starts at once: its failure is told before the event is answered.
  Json notice = host.next_call("live", "ui/request");
  // The notice title comes from the slot's title option "Live", followed by the error's tag and
  // message.
  EXPECT_EQ(notice["params"].raw(),
            R"({"kind":"notify","params":{"message":"View Live: NeedsReview: later","level":"error"}})");
  EXPECT_EQ(host.answer("live", fail)["result"].raw(), R"({"handled":true})");
  // A command whose effect dies is the plugin's failure, logged, and the plugin goes on.
  auto run = host.request("live", "ui/run_command", R"({"id":"live.die"})");
  // The command is answered as run even though its effect dies. The defect is only logged with its
  // cause, "boom".
  EXPECT_EQ(host.answer("live", run)["result"].raw(), R"({"ran":true})");
  EXPECT_NE(log_of(host, "live", "the command live.die failed").find("boom"), std::string::npos);
  // The plugin still answers after the defect.
  EXPECT_EQ(go("plugin"), R"(plugin ok ["live","test.live","function","function"])");
}

TEST_F(LiveServices, ScopesReleaseWhatTheyMadeOnceAndTheUnloadReleasesTheRest) {
  // A scope closed twice closes its watch once.
  EXPECT_EQ(go("twice"), R"(twice ok "w-dir")");
  // This watch is made in the plugin's scope, so only the unload releases it.
  EXPECT_EQ(go("watch"), R"(watch ok "w-kept")");
  // Of two programs, the one that exited is not the host's to kill any more.
  EXPECT_EQ(go("spawn"), "spawn ok 41");
  EXPECT_EQ(go("spawn"), "spawn ok 42");
  // Pid 41 has exited, so the unload kills only pid 42.
  host.notify("live", "process/exit", R"({"pid":41,"code":0})");
  // Starts Effect.never, which is still running at the unload; interrupting it must tell the user
  // nothing.
  auto hang = host.request("live", "ui/event", R"({"node":4,"seq":1,"view":1001,"event":"onClick","payload":{}})");
  EXPECT_EQ(host.answer("live", hang)["result"].raw(), R"({"handled":true})");
  // host/slow has no handler, so this call is still pending when the plugin unloads.
  host.notify("live", "host/event", R"({"event":"go","case":"long"})");
  Json slow = host.next_call("live", "host/slow");

  // Unloaded while effects run: the call out is given up, the program killed, the watch closed,
  // and nothing is told to the user; the other plugin goes on.
  host.unload("live");
  // The bystander still answers after the unload.
  host.notify("bystander", "host/event", R"({"event":"ping"})");
  EXPECT_EQ(log_of(host, "bystander", "pong"), "pong");
  host.shutdown();
  EXPECT_EQ(host.wait_exit(), 0);
  std::vector<Frame> frames = host.skipped();
  for (Frame& frame : host.drain()) frames.push_back(std::move(frame));

  // One unwatch for "w-dir" from the closed scope and one for "w-kept" from the unload.
  EXPECT_EQ(count_calls(frames, "live", "host/fs.unwatch"), 2);
  int unwatched_dir = 0;
  int cancels = 0;
  for (const Frame& frame : frames) {
    if (!frame.is_plugin_message("live")) continue;
    const Json& message = frame.message();
    if (message["method"].str() == "host/fs.unwatch" && message["params"].raw() == R"({"watchId":"w-dir"})") {
      ++unwatched_dir;
    }
    if (message["method"].str() == "host/cancel") {
      ++cancels;
      // The only call given up is the pending host/slow one.
      EXPECT_EQ(message["params"].raw(), R"({"id":)" + slow["id"].raw() + "}");
    }
    if (message["method"].str() == "host/process.kill") {
      EXPECT_EQ(message["params"]["pid"].raw(), "42");
    }
    // No interrupted or released effect of the unload may reach the user.
    if (message["method"].str() == "ui/request") ADD_FAILURE() << "told the user: " << message.raw();
  }
  EXPECT_EQ(unwatched_dir, 1);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(count_calls(frames, "live", "host/process.kill"), 1);
}

// The program registers its view and then calls host/boot. The boot failure is told as a plugin
// notice with its tag, but the view stays.
TEST(EffectPrograms, AFailingProgramIsToldToTheUserAndKeepsWhatItMade) {
  TestHost host;
  host.load(PluginLoad{.name = "failing", .files = {{"main.ts", kFailing}}, .entry = "main.ts"});
  Json boot = host.next_call("failing", "host/boot");
  // The patch shows the view was drawn before boot was answered.
  Json patch = host.next_call("failing", "ui/patch");
  EXPECT_NE(patch["params"].raw().find("still here"), std::string::npos);
  host.respond_error("failing", boot["id"], -32000, "not now");
  Json notice = host.next_call("failing", "ui/request");
  EXPECT_EQ(notice["params"].raw(),
            R"({"kind":"notify","params":{"message":"Plugin failing: HostCallFailed: not now","level":"error"}})");
  // The view it made stays until the plugin unloads.
  auto id = host.request("failing", "ui/event", R"({"view":1001,"node":1,"event":"onClick","payload":{},"seq":1})");
  // The view still answers events; its text node has no handler, so the event is not handled.
  EXPECT_EQ(host.answer("failing", id)["result"].raw(), R"({"handled":false})");
}

TEST(EffectPrograms, AProviderAndAConsumerWrittenWithTheBridgeTalkThroughTheHost) {
  TestHost host;
  // The broker carries service traffic between the two named plugins. The consumer is loaded
  // first, so its when stream must wait for the provider's registration.
  ServiceBroker broker{host, {"consumer", "provider"}};
  host.load(PluginLoad{
      .name = "consumer", .files = {{"main.ts", kConsumer}, {"contract.ts", kContract}}, .entry = "main.ts"});
  host.load(PluginLoad{
      .name = "provider", .files = {{"main.ts", kProvider}, {"contract.ts", kContract}}, .entry = "main.ts"});
  EXPECT_EQ(broker.until_log("provider", "provided"), "provided");
  // The provider's reply names the caller, which the host reports as "consumer".
  EXPECT_EQ(broker.until_log("consumer", "found"), "found first, for consumer");
  // A declared error of the provider's effect reaches the consumer with its tag and fields.
  EXPECT_EQ(broker.until_log("consumer", "missing"), "missing NotFound 9");
  // A call the host refuses fails with the host's tagged service error.
  EXPECT_EQ(broker.until_log("consumer", "invalid"), "invalid InvalidParams");
}

TEST(EffectPrograms, TheExampleWrittenWithTheBridgePassesItsOwnTests) {
  // String-literal concatenation with the build's source dir, so the test reads the example as it
  // is in the tree.
  const std::string root = QPH_SOURCE_DIR "/examples/word-count/";
  TestHost host;
  host.load(PluginLoad{
      .name = "word-count",
      .files = {{"main.test.ts", read_file(root + "main.test.ts")}, {"counting.ts", read_file(root + "counting.ts")}},
      .entry = "main.test.ts"});
  std::vector<std::string> failures;
  // The loop has no bound of its own: it ends only at a "done:" line, and it reads each log line
  // of the plugin through the empty prefix.
  for (;;) {
    std::string line = log_of(host, "word-count", "");
    if (line.starts_with("done:")) {
      EXPECT_EQ(line, "done: 0 failed");
      break;
    }
    // Any line other than "ok …" or "done:" counts as a failure report.
    if (!line.starts_with("ok ")) failures.push_back(line);
  }
  // gtest builds the streamed message only when the check fails, so front() is called only when
  // failures is not empty.
  EXPECT_TRUE(failures.empty()) << failures.front();
}

}  // namespace
}  // namespace quorvalent::testing
