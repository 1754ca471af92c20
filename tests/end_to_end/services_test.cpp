// Services between two plugins of one group through the built binary: the provider and the
// consumer are TypeScript plugins sharing one contract, and the test host is the broker between
// them (access, params checked against the published JSON Schema, answers checked against the
// contract, cancels, events and availability).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/service_broker.hpp"
#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

// Both plugins compile this same contract. Its access list names only "consumer" and "provider",
// so the "stranger" plugin is refused at the host. `find` is the one method with a declared error,
// `NotFound`, which carries the missing id. `count` is declared here but the provider leaves it
// out.
const char* const kContract = R"(import { z } from "zod";
import { defineService } from "kestrelvane/services";

const Id = z.object({ id: z.number().int() });

export const Notes = defineService("notes", "1.2.0", {
  methods: {
    find: {
      params: Id,
      result: z.object({ id: z.number(), text: z.string() }),
      errors: [z.object({ _tag: z.literal("NotFound"), id: z.number() })],
    },
    wait: { params: z.object({ ms: z.number().min(0) }), result: z.string() },
    count: { params: z.object({}), result: z.number() },
    broken: { params: z.object({}), result: z.string() },
    liar: { params: z.object({}), result: z.string() },
    rogue: { params: z.object({}), result: z.string() },
  },
  events: { changed: Id },
  access: ["consumer", "provider"],
});
)";

// Implements every method but `count`; `broken`, `liar` and `rogue` misbehave each in its way.
const char* const kProvider = R"(import { serviceError, type ServiceImplementation } from "quorvalent/services";
import { Notes } from "./contract.ts";

const texts = new Map<number, string>([[1, "first"]]);

const impl: Omit<ServiceImplementation<typeof Notes>, "count"> = {
  find: ({ id }) => {
    const text = texts.get(id);
    if (text === undefined) serviceError(Notes, "find", "NotFound", { id });
    return { id, text };
  },
  wait: ({ ms }, { signal, caller }) =>
    new Promise<string>((resolve) => {
      const timer = setTimeout(() => resolve(`waited ${ms} for ${caller.plugin}`), ms);
      signal.addEventListener("abort", () => {
        clearTimeout(timer);
        console.log(`provider saw the abort of ${ms}: ${signal.reason.name}`);
        resolve("given up");
      });
    }),
  broken: () => {
    throw "not a declared error";
  },
  liar: () => 42 as unknown as string,
  rogue: () => {
    throw { _tag: "Secret", key: "k" };
  },
};

export async function activate(api: any) {
  const handle = await api.services.provide(Notes, impl);
  api.on("emit", (event: { id: unknown }) => {
    try {
      handle.emit("changed", { id: event.id });
      console.log("emitted");
    } catch (error) {
      console.log(`emit refused: ${(error as Error).name}`);
    }
  });
  api.on("emit-bigint", () => {
    try {
      handle.emit("changed", { id: 1n });
    } catch (error) {
      console.log(`emit refused: ${(error as Error).name}`);
    }
  });
  console.log("provided");
}
)";

// Runs the case a "go" event names and logs "{case} ok {value}" or "{case} failed {error}".
const char* const kConsumer = R"(import type { ServiceClient, Outcome } from "kestrelvane/services";
import type { Notes } from "./contract.ts";

type Shown = { name: string; tag?: string; message: string; code?: number; id?: number };
const show = (e: any): Shown => ({ name: e.name, tag: e.tag, message: e.message, code: e.code, id: e.id });

export function activate(api: any) {
  const notes: ServiceClient<typeof Notes> = api.services.get("notes");
  const report = (label: string, promise: Promise<unknown>) =>
    promise.then(
      (value) => console.log(`${label} ok ${JSON.stringify(value)}`),
      (error) => console.log(`${label} failed ${JSON.stringify(show(error))}`),
    );
  api.services.when("notes", (client: ServiceClient<typeof Notes>) => {
    console.log(`when: notes came, ${typeof client.find}`);
    return () => console.log("when: notes went");
  });
  let off: (() => void) | undefined;
  const cases: Record<string, () => unknown> = {
    find: () => report("find", notes.find({ id: 1 })),
    missing: () => report("missing", notes.find({ id: 9 })),
    invalid: () => report("invalid", notes.find({ id: "one" } as any)),
    outcome: async () => {
      const outcome: Outcome<typeof Notes, "find"> = await notes.find.result({ id: 9 });
      console.log(`outcome ok ${JSON.stringify(outcome.ok ? outcome : { ok: false, tag: (outcome.error as any).tag })}`);
    },
    absent: () => report("absent", (notes as any).nothing({})),
    unanswered: () => report("unanswered", notes.count({})),
    broken: () => report("broken", notes.broken({})),
    liar: () => report("liar", notes.liar({})),
    rogue: () => report("rogue", notes.rogue({})),
    many: () => report("many", Promise.all([30, 1, 15, 0].map((ms) => notes.wait({ ms })))),
    cancel: () => {
      const controller = new AbortController();
      const out = report("cancel", notes.wait({ ms: 600000 }, { signal: controller.signal }));
      controller.abort();
      return out;
    },
    long: () => report("long", notes.wait({ ms: 600000 })),
    subscribe: () => {
      off = notes.on("changed", (payload) => console.log(`changed ${payload.id}`));
      console.log("subscribe ok");
    },
    unsubscribe: () => {
      off?.();
      console.log("unsubscribe ok");
    },
    available: () => console.log(`available ok ${api.services.available("notes")}`),
  };
  api.on("go", (event: { case: string }) => cases[event.case]());
}
)";

// A plugin outside the contract's access list. It calls `find` without any contract of its own and
// logs the error's name and message, which the test expects to be `NotAllowed`.
const char* const kStranger = R"(export function activate(api) {
  api.on("go", () =>
    api.services.get("notes").find({ id: 1 }).then(
      (value) => console.log(`stranger ok ${JSON.stringify(value)}`),
      (error) => console.log(`stranger failed ${error.name}: ${error.message}`),
    ));
}
)";

// Each test gets a fresh host and broker with the three plugins loaded, and runs only after the
// consumer has seen the provider come.
class Services : public ::testing::Test {
 protected:
  void SetUp() override {
    // The consumer loads before the provider, so its `when` callback can only fire once the
    // provider has published the service.
    host.load(PluginLoad{
        .name = "consumer", .files = {{"main.ts", kConsumer}, {"contract.ts", kContract}}, .entry = "main.ts"});
    host.load(PluginLoad{.name = "stranger", .files = {{"main.js", kStranger}}});
    host.load(PluginLoad{
        .name = "provider", .files = {{"main.ts", kProvider}, {"contract.ts", kContract}}, .entry = "main.ts"});
    // Waiting for "provided" means `provide` has resolved, so calls made by any test find a
    // provider.
    broker.until_log("provider", "provided");
    // "function" shows that the client handed to `when` already exposes the contract's methods.
    EXPECT_EQ(broker.until_log("consumer", "when:"), "when: notes came, function");
  }

  // Runs one case of the consumer and gives what it logged for it.
  std::string go(std::string_view name) {
    // The event's `case` field selects an entry in the consumer's `cases` table, which runs that
    // call.
    host.notify("consumer", "host/event", R"({"event":"go","case":)" + quoted(name) + "}");
    // The trailing space matches the label that `report` puts before "ok" or "failed". For
    // example, "find " does not match a "when: ..." line.
    return broker.until_log("consumer", std::string(name) + " ");
  }

  // `host` is declared before `broker`, and members are built in declaration order, so the broker
  // is constructed with a host that already exists.
  TestHost host;
  // The broker passes messages only among these three plugin names.
  ServiceBroker broker{host, {"consumer", "stranger", "provider"}};
};

// Test "many" waits 30, 1, 15 and 0 ms, so the answers come back in the order 0, 1, 15, 30.
// `Promise.all` still lists each answer at its own call's position.
TEST_F(Services, AConsumerCallsTheProviderThroughTheHost) {
  // Id 1 is the one entry in the provider's `texts` map.
  EXPECT_EQ(go("find"), R"(find ok {"id":1,"text":"first"})");
  EXPECT_EQ(go("available"), "available ok true");
  // Answers that come back out of order each reach their own call.
  EXPECT_EQ(go("many"), R"(many ok ["waited 30 for consumer","waited 1 for consumer","waited 15 for consumer",)"
                        R"("waited 0 for consumer"])");
}

TEST_F(Services, BothSidesSeeTheErrorsOfServices) {
  // A consumer case name, and the whole line its `report` is expected to log.
  struct Case {
    const char* name;
    const char* logged;
  };
  const Case cases[] = {
      // A declared error keeps its tag and fields across the host.
      {"missing", R"(missing failed {"name":"NotFound","tag":"NotFound","message":"NotFound","code":-32010,"id":9})"},
      {"outcome", R"(outcome ok {"ok":false,"tag":"NotFound"})"},
      {"invalid",
       R"(invalid failed {"name":"InvalidParams","tag":"InvalidParams","message":"notes.find: id: expected \"integer\", got \"one\"","code":-32010})"},
      {"absent",
       R"(absent failed {"name":"Error","message":"the service notes does not answer nothing","code":-32601})"},
      // In the contract but not implemented: the provider itself answers.
      {"unanswered",
       R"(unanswered failed {"name":"Error","message":"the service notes does not answer count","code":-32601})"},
      {"broken", R"(broken failed {"name":"Error","message":"not a declared error","code":-32603})"},
      {"liar",
       R"(liar failed {"name":"ContractViolation","tag":"ContractViolation","message":"notes.liar answered outside its contract: expected \"string\", got 42","code":-32010})"},
      // A tagged value the contract does not declare is an ordinary failure of the provider.
      {"rogue", R"(rogue failed {"name":"Error","message":"[object Object]","code":-32603})"},
  };
  // The cases run one after another against the same provider. `go` waits for each line, so a
  // case's log cannot be mistaken for the next one's.
  for (const Case& c : cases) EXPECT_EQ(go(c.name), c.logged) << c.name;

  host.notify("stranger", "host/event", R"({"event":"go"})");
  // The refusal names both the caller and the service, and it arrives as a rejected promise with
  // the name `NotAllowed`.
  EXPECT_EQ(broker.until_log("stranger", "stranger "), "stranger failed NotAllowed: stranger may not call notes");
}

TEST_F(Services, ACancelledCallReachesTheProviderAndItsLateAnswerNoOne) {
  // The consumer aborts right after calling, so its promise rejects as given up without waiting
  // out the 600000 ms.
  EXPECT_EQ(go("cancel"), R"(cancel failed {"name":"Error","message":"the call of notes.wait was given up"})");
  // The cancel still reaches the provider, whose signal aborts with an `AbortError`. The provider
  // then resolves "given up", and nothing delivers that late answer.
  EXPECT_EQ(broker.until_log("provider", "provider saw"), "provider saw the abort of 600000: AbortError");
  // A later call still gets an answer, so the abandoned wait did not block the provider.
  EXPECT_EQ(go("find"), R"(find ok {"id":1,"text":"first"})");
  // Both counters are 1: one cancel was forwarded, and one late answer (the provider's "given up")
  // was dropped.
  EXPECT_EQ(broker.cancels_forwarded(), 1);
  EXPECT_EQ(broker.late_answers_dropped(), 1);
}

TEST_F(Services, EventsReachSubscribersOnly) {
  EXPECT_EQ(go("subscribe"), "subscribe ok");
  host.notify("provider", "host/event", R"({"event":"emit","id":7})");
  EXPECT_EQ(broker.until_log("provider", "emit"), "emitted");
  EXPECT_EQ(broker.until_log("consumer", "changed"), "changed 7");
  // An id of `1n` is a BigInt. The test expects `emit` to throw a `TypeError` at once inside the
  // provider, caught by its own try.
  host.notify("provider", "host/event", R"({"event":"emit-bigint"})");
  EXPECT_EQ(broker.until_log("provider", "emit"), "emit refused: TypeError");
  EXPECT_EQ(go("unsubscribe"), "unsubscribe ok");
  host.notify("provider", "host/event", R"({"event":"emit","id":8})");
  // The provider still emits after the unsubscribe; only the delivery to the consumer stops.
  EXPECT_EQ(broker.until_log("provider", "emit"), "emitted");
  // The event would have reached the consumer before this later call: it never did.
  EXPECT_EQ(go("find"), R"(find ok {"id":1,"text":"first"})");
  EXPECT_FALSE(broker.has_log("consumer", "changed"));
}

TEST_F(Services, WhenTheProviderGoesCallsOutAreInterruptedAndLaterOnesFindNoProvider) {
  // The 600000 ms wait is still running when the provider is unloaded.
  host.notify("consumer", "host/event", R"({"event":"go","case":"long"})");
  // The call is out once the provider's method runs; the provider logs nothing for it, so wait
  // for the answer of a later call, which the provider's thread handles after it.
  EXPECT_EQ(go("find"), R"(find ok {"id":1,"text":"first"})");
  // Unloading the plugin is followed by telling the broker, which then interrupts calls still out
  // and marks the service gone.
  host.unload("provider");
  broker.provider_gone("provider");
  EXPECT_EQ(
      broker.until_log("consumer", "long "),
      R"(long failed {"name":"Interrupted","tag":"Interrupted","message":"the provider of notes went away","code":-32010})");
  // The function returned from the `when` callback runs as the service goes away.
  EXPECT_EQ(broker.until_log("consumer", "when:"), "when: notes went");
  EXPECT_EQ(go("available"), "available ok false");
  // New calls fail at once with `ServiceUnavailable`, as long as no provider runs.
  EXPECT_EQ(
      go("find"),
      R"(find failed {"name":"ServiceUnavailable","tag":"ServiceUnavailable","message":"no provider of notes runs","code":-32010})");
}

// Reads the whole file into a string. Opening or reading failures throw nothing here.
std::string read_file(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The example plugins run as they are: the consumer greets the provider's service when it comes.
TEST(ServicesExample, TheExampleProviderAndConsumerTalk) {
  // `QPH_SOURCE_DIR` is joined to the path by string-literal concatenation, so it must expand to a
  // string literal.
  const std::string root = QPH_SOURCE_DIR "/examples/";
  TestHost host;
  ServiceBroker broker{host, {"notes-consumer", "notes-provider"}};
  // The consumer loads first here too, so it must wait for the provider's service to come.
  host.load(PluginLoad{.name = "notes-consumer",
                       .files = {{"main.ts", read_file(root + "notes-consumer/main.ts")},
                                 {"contract.ts", read_file(root + "notes-consumer/contract.ts")}},
                       .entry = "main.ts"});
  host.load(PluginLoad{.name = "notes-provider",
                       .files = {{"main.ts", read_file(root + "notes-provider/main.ts")},
                                 {"contract.ts", read_file(root + "notes-provider/contract.ts")}},
                       .entry = "main.ts"});
  // These three lines are expected in this order from the example consumer: an add, a read of note
  // 1, and a `NotFound` for note 99.
  EXPECT_EQ(broker.until_log("notes-consumer", "added"), R"(added note 1: "buy milk")");
  EXPECT_EQ(broker.until_log("notes-consumer", "note 1"), R"(note 1 reads "buy milk")");
  EXPECT_EQ(broker.until_log("notes-consumer", "no note"), "no note 99 (NotFound)");
}

}  // namespace
}  // namespace quorvalent::testing
