// The effect bridge module, loaded through the real loader from the built-in table: its names,
// its service tags, its tagged errors and the functions that turn host failures and schema
// failures into them. What it does against a host is tested through the binary
// (tests/end_to_end/effect_test.cpp).
#include <gtest/gtest.h>

#include <string>

#include "runtime/loader/engine_fixture.hpp"

namespace quorvalent::runtime {
namespace {

class EffectBridge : public ::testing::Test {
 protected:
  void SetUp() override {
    auto run = engine.run_module("setup.js", R"(
      import * as Effect from "effect/Effect";
      import * as Exit from "effect/Exit";
      import { z } from "zod";
      import * as bridge from "quorvalent/effect";
      import * as alias from "kestrelvane/effect";
      import * as testing from "quorvalent/effect/testing";
      globalThis.Effect = Effect;
      globalThis.Exit = Exit;
      globalThis.z = z;
      globalThis.bridge = bridge;
      globalThis.testing = testing;
      globalThis.sameModule = bridge === alias;
      // The failure of an effect that must fail, as JSON of its own fields, tag and name.
      globalThis.failure = (effect) => {
        const exit = Effect.runSyncExit(Effect.flip(effect));
        if (!Exit.isSuccess(exit)) return "did not fail";
        const e = exit.value;
        return JSON.stringify({ name: e.name, ...e, message: e.message });
      };
    )");
    ASSERT_TRUE(run) << run.error();
  }

  testing::Engine engine;
};

TEST_F(EffectBridge, LoadsUnderItsNameAndItsAliasAsOneModuleWithItsTestingModule) {
  EXPECT_EQ(engine.evaluate("sameModule"), "true");
  EXPECT_EQ(engine.evaluate("Object.keys(bridge).sort().join(',')"),
            "Agents,App,Commands,Env,Events,Fs,Hooks,Host,HostCallFailed,Kernel,KernelCallFailed,NeedsReview,Net,"
            "Notify,Palette,ParseFailed,PermissionNotGranted,Plugin,Process,Services,Settings,Slash,Storage,Tools,"
            "Views,brokerLayer,hostError,liveLayer,parse,promise,runPlugin,subscription");
  EXPECT_EQ(engine.evaluate("Object.keys(testing).join(',')"), "testLayer");

  // The testing module has no older name.
  auto refused = engine.run_module("refused.js", "import 'kestrelvane/effect/testing';");
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().find("`kestrelvane/effect/testing` is neither a file of the plugin nor a built-in module"),
            std::string::npos)
      << refused.error();
}

TEST_F(EffectBridge, EveryServiceTagHasItsKey) {
  const char* const tags[] = {"Plugin",  "Host",    "Kernel",  "Events",   "App",    "Views",   "Commands",
                              "Slash",   "Palette", "Tools",   "Agents",   "Hooks",  "Fs",      "Net",
                              "Process", "Env",     "Storage", "Settings", "Notify", "Services"};
  for (const char* tag : tags) {
    EXPECT_EQ(engine.evaluate(std::string("bridge.") + tag + ".key"), std::string("kestrelvane/") + tag) << tag;
  }
  // A tag is the key of its service in a context: what a layer gives is what the tag reads.
  EXPECT_EQ(engine.evaluate("Effect.runSync(Effect.provideService(Effect.map(bridge.Notify, (s) => s.mark), "
                            "bridge.Notify, { mark: 'given' }))"),
            "given");
}

TEST_F(EffectBridge, TaggedErrorsCarryTheirTagNameAndFields) {
  struct Case {
    std::string make;
    std::string json;
  };
  const Case cases[] = {
      {"new bridge.PermissionNotGranted({ permission: 'net', message: 'no net' })",
       R"({"name":"PermissionNotGranted","permission":"net","_tag":"PermissionNotGranted","message":"no net"})"},
      {"new bridge.NeedsReview({ message: 'wait' })",
       R"({"name":"NeedsReview","_tag":"NeedsReview","message":"wait"})"},
      {"new bridge.HostCallFailed({ method: 'host/x', code: -32000, message: 'm', data: { a: 1 } })",
       R"({"name":"HostCallFailed","method":"host/x","code":-32000,"data":{"a":1},"_tag":"HostCallFailed","message":"m"})"},
      {"new bridge.KernelCallFailed({ method: 'open', message: 'm' })",
       R"({"name":"KernelCallFailed","method":"open","_tag":"KernelCallFailed","message":"m"})"},
      {"new bridge.ParseFailed({ what: 'w', issues: ['a: b'] })",
       R"({"name":"ParseFailed","what":"w","issues":["a: b"],"_tag":"ParseFailed","message":""})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.evaluate("(() => { const e = " + c.make +
                              "; return (e instanceof Error) + ' ' + JSON.stringify({ name: e.name, ...e, message: "
                              "e.message }); })()"),
              "true " + c.json)
        << c.make;
  }
}

TEST_F(EffectBridge, HostFailuresBecomeTaggedErrors) {
  struct Case {
    std::string error;
    std::string json;
  };
  const Case cases[] = {
      {"Object.assign(new Error('no grant'), { name: 'PermissionNotGranted', permission: 'net', code: -32001 })",
       R"({"name":"PermissionNotGranted","permission":"net","_tag":"PermissionNotGranted","message":"no grant"})"},
      // A refusal that names no permission names the empty one.
      {"{ name: 'PermissionNotGranted', message: 'no' }",
       R"({"name":"PermissionNotGranted","permission":"","_tag":"PermissionNotGranted","message":"no"})"},
      {"{ name: 'NeedsReview', message: 'the user decides' }",
       R"({"name":"NeedsReview","_tag":"NeedsReview","message":"the user decides"})"},
      {"Object.assign(new Error('gone'), { code: -32004, data: { why: 1 } })",
       R"({"name":"HostCallFailed","method":"host/m","code":-32004,"data":{"why":1},"_tag":"HostCallFailed","message":"gone"})"},
      // A plain string is the message; the code is the one of a failed handler.
      {"'refused outright'",
       R"({"name":"HostCallFailed","method":"host/m","code":-32603,"_tag":"HostCallFailed","message":"refused outright"})"},
      // One field of the wrong type and every field is ignored: the error is read as a string.
      {"{ name: 'PermissionNotGranted', message: 'no', code: 'x', toString: () => 'odd' }",
       R"({"name":"HostCallFailed","method":"host/m","code":-32603,"_tag":"HostCallFailed","message":"odd"})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine.evaluate("(() => { const e = bridge.hostError('host/m', " + c.error +
                              "); return JSON.stringify({ name: e.name, ...e, message: e.message }); })()"),
              c.json)
        << c.error;
  }
}

TEST_F(EffectBridge, ParseGivesTheValueOrEachIssueWithItsPath) {
  EXPECT_EQ(
      engine.evaluate("JSON.stringify(Effect.runSync(bridge.parse('w', z.object({ n: z.number().default(3) }), {})))"),
      R"({"n":3})");
  EXPECT_EQ(engine.evaluate("failure(bridge.parse('storage.k', z.object({ a: z.object({ b: z.array(z.number()) }), "
                            "c: z.string() }), { a: { b: [1, 'x'] }, c: 2 }))"),
            R"({"name":"ParseFailed","what":"storage.k","issues":["a.b.1: Invalid input: expected number, received )"
            R"(string","c: Invalid input: expected string, received number"],"_tag":"ParseFailed","message":""})");
  // A failure at the top has an empty path.
  EXPECT_EQ(engine.evaluate("JSON.parse(failure(bridge.parse('w', z.string(), 1))).issues[0]"),
            ": Invalid input: expected string, received number");
}

// runPlugin against a recording stand-in for the api object.
TEST_F(EffectBridge, AnActivationIsOneProgramAndItsDisposerEndsItOnce) {
  auto run = engine.run_module("activation.js", R"(
    import * as Effect from "effect/Effect";
    import * as Layer from "effect/Layer";
    import * as Context from "effect/Context";
    import { NeedsReview, Views, runPlugin } from "quorvalent/effect";
    globalThis.queueMicrotask ??= (fn) => { Promise.resolve().then(fn); };
    const stand_in = (log, name) => ({
      plugin: name,
      id: "test." + name,
      notify: (message, level) => log.push(`notify ${level} ${message}`),
      slot: (slot) => {
        log.push(`slot ${slot}`);
        return { id: 1, update() {}, remove: () => log.push(`remove ${slot}`) };
      },
    });
    const Greeting = Context.Service("test/Greeting");
    const program = Effect.gen(function* () {
      yield* (yield* Views).slot("panel", () => null);
      yield* Effect.addFinalizer(() => Effect.sync(() => log.push("plugin scope closed")));
      log.push(`greeting ${(yield* Greeting).text}`);
      yield* Effect.never;
    });
    const log = [];
    const dispose = runPlugin(Layer.succeed(Greeting)({ text: "hi" }), program)(stand_in(log, "p"));
    log.push("activated");
    const first = dispose();
    globalThis.sameDisposal = first === dispose();
    first.then(() => dispose()).then(() => { globalThis.disposed = log.join("; "); });

    globalThis.failures = [];
    const failed = [];
    const ran = [
      runPlugin(Effect.fail(new NeedsReview({ message: "later" })))(stand_in(failed, "f")),
      runPlugin(Effect.die(new TypeError("broken")))(stand_in(failed, "d")),
      runPlugin(Effect.interrupt)(stand_in(failed, "i")),
    ];
    Promise.all(ran.map((d) => d())).then(() => { globalThis.failures = failed.join("; "); });
  )");
  ASSERT_TRUE(run) << run.error();
  // The program runs at once: its view and its own layer's service are there before activate
  // returns; the disposer interrupts it and closes its scope once, however often it is called.
  EXPECT_EQ(engine.evaluate("disposed"), "slot panel; greeting hi; activated; plugin scope closed; remove panel");
  EXPECT_EQ(engine.evaluate("sameDisposal"), "true");
  // A failed program is told to the user; an interrupted one is not.
  EXPECT_EQ(engine.evaluate("failures"),
            "notify error Plugin f: NeedsReview: later; notify error Plugin d: TypeError: broken");
}

// The in-memory layer as a plugin's own tests use it.
TEST_F(EffectBridge, TheTestingLayerFakesTheBrokersAndRecordsEveryCall) {
  auto run = engine.run_module("testing.js", R"(
    import * as Effect from "effect/Effect";
    import * as Fiber from "effect/Fiber";
    import * as Stream from "effect/Stream";
    import { z } from "zod";
    import { Env, Events, Fs, Host, Kernel, Process, Settings, Storage } from "quorvalent/effect";
    import { testLayer } from "quorvalent/effect/testing";

    const layer = testLayer({
      storage: { seen: 3 },
      settings: { theme: "dark" },
      host: { call: (method, params) => Effect.succeed({ echoed: method, params }) },
      process: { which: (program) => ({ path: `/bin/${program}`, realPath: null }) },
    });
    const tagOf = (effect) => Effect.map(Effect.flip(effect), (e) => `${e._tag}: ${e.message}`);
    const program = Effect.gen(function* () {
      const fs = yield* Fs;
      const events = yield* Events;
      const out = {};
      yield* fs.write("a.txt", "hello");
      yield* fs.write("b.bin", new Uint16Array([0x6968]));
      out.text = yield* fs.read("a.txt");
      out.bytes = Array.from(yield* fs.read("a.txt", { encoding: "binary" }));
      out.decoded = yield* fs.read("b.bin");
      out.missing = yield* fs.read("none.txt");
      yield* fs.rename("a.txt", "c.txt");
      yield* fs.remove("b.bin");
      out.list = yield* fs.list(".");
      out.stat = yield* tagOf(fs.stat("c.txt"));
      out.watch = yield* Effect.scoped(Effect.map(fs.watch("dir", () => {}), (w) => w.watchId));
      out.which = yield* (yield* Process).which("git");
      out.spawn = yield* tagOf(Effect.scoped((yield* Process).spawn("git")));
      out.env = yield* (yield* Env).get("HOME");
      out.stored = [yield* (yield* Storage).get("seen", z.number()), yield* (yield* Storage).get("none", z.number())];
      yield* (yield* Storage).set("seen", 4);
      out.theme = yield* (yield* Settings).get("theme", z.string());
      // A missing secret is undefined, so it leaves the JSON.
      out.secret = yield* (yield* Settings).secret("token");
      out.host = yield* (yield* Host).call("host/chats.list", { all: true });
      out.kernel = yield* tagOf((yield* Kernel).call("open_url", {}));
      const heard = yield* Effect.forkChild(Stream.runCollect(Stream.take(events.stream("saved"), 1)), { startImmediately: true });
      yield* Effect.yieldNow;
      layer.emit({ event: "other" });
      layer.emit({ event: "saved", path: "c.txt" });
      out.heard = yield* Fiber.join(heard);
      return out;
    });
    Effect.runPromise(Effect.provide(program, layer)).then(
      (out) => {
        globalThis.outcome = JSON.stringify(out);
        globalThis.files = JSON.stringify([...layer.files].map(([path, data]) => [path, typeof data === "string" ? data : Array.from(data)]));
        globalThis.stored = JSON.stringify([...layer.storage]);
        globalThis.calls = layer.calls.map((call) => call.method).join(",");
        globalThis.hostArgs = JSON.stringify(layer.calls.find((call) => call.method === "host/chats.list").args);
      },
      (error) => { globalThis.outcome = `failed: ${error}`; },
    );
    // Without a fake, a host call fails as a host would.
    Effect.runPromise(Effect.provide(tagOf(Effect.flatMap(Host, (host) => host.call("host/x", {}))), testLayer())).then(
      (text) => { globalThis.unfaked = text; },
    );
  )");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(
      engine.evaluate("outcome"),
      R"({"text":"hello","bytes":[104,101,108,108,111],"decoded":"hi","missing":"","list":[],)"
      R"("stat":"HostCallFailed: Provide a fake for fs.stat","watch":"test",)"
      R"("which":{"path":"/bin/git","realPath":null},"spawn":"HostCallFailed: Provide a fake for process.spawn",)"
      R"("env":null,"stored":[3,null],"theme":"dark",)"
      R"("host":{"echoed":"host/chats.list","params":{"all":true}},)"
      R"("kernel":"KernelCallFailed: Provide a fake for kernel.open_url","heard":[{"event":"saved","path":"c.txt"}]})");
  EXPECT_EQ(engine.evaluate("files"), R"([["c.txt","hello"]])");
  EXPECT_EQ(engine.evaluate("stored"), R"([["seen",4]])");
  // Every call in order; the fakes that only throw and the settings reads are not recorded.
  EXPECT_EQ(engine.evaluate("calls"),
            "fs.write,fs.write,fs.read,fs.read,fs.read,fs.read,fs.rename,fs.remove,fs.list,fs.watch,fs.watch.close,"
            "process.which,env.get,host/storage.get,host/storage.get,host/storage.set,settings.secret,"
            "host/chats.list,open_url");
  EXPECT_EQ(engine.evaluate("hostArgs"), R"([{"all":true}])");
  EXPECT_EQ(engine.evaluate("unfaked"), "HostCallFailed: Provide a fake for host/x");
}

}  // namespace
}  // namespace quorvalent::runtime
