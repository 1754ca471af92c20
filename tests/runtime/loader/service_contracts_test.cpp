// The service contracts module, loaded through the real loader from the built-in table: the
// JSON Schemas a contract publishes, the refusal of what JSON Schema cannot state, and declared
// errors.
#include <gtest/gtest.h>

#include <string>

#include "runtime/loader/engine_fixture.hpp"

namespace quorvalent::runtime {
namespace {

// Member spliced right after the opening brace of each expected params document; its trailing
// comma joins it to the case's own members.
constexpr std::string_view kSchema = R"("$schema":"https://json-schema.org/draft/2020-12/schema",)";

// Each test gets its own engine, whose setup module puts zod and the two service functions on
// globalThis, so test bodies can run as plain scripts without imports.
class ServiceContracts : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services module is imported under both of its specifiers, and sameModule records whether
    // they give the same namespace object; the definition test reads it.
    auto run = engine.run_module("setup.js", R"(
      import { z } from "zod";
      import * as services from "quorvalent/services";
      import * as alias from "kestrelvane/services";
      globalThis.z = z;
      globalThis.defineService = services.defineService;
      globalThis.serviceError = services.serviceError;
      globalThis.sameModule = services === alias;
    )");
    // If the setup module fails to load, the test stops before its body runs, and the loader's
    // message is shown.
    ASSERT_TRUE(run) << run.error();
  }

  // Runs a function body; gives its value, or "throws {name}: {message}" (a thrown plain value
  // as its JSON text).
  std::string run(std::string_view body) {
    // Wrapping the body in an arrow function lets it use return, and the catch turns any throw
    // into a string, so each check compares one value. For example, a thrown new TypeError('x')
    // gives "throws TypeError: x", and a thrown { a: 1 } gives 'throws {"a":1}'.
    return engine.evaluate("(() => { try { " + std::string(body) +
                           " } catch (e) { return 'throws ' + (e instanceof Error ? e.name + ': ' + e.message : "
                           "JSON.stringify(e)); } })()");
  }

  // The params schema a one-method contract publishes for a zod expression.
  std::string params_schema(std::string_view zod) {
    // The contract has one method m whose result is fixed to z.null(), so only params varies. A
    // schema that defineService cannot convert never reaches JSON.stringify and comes back as
    // "throws Error: ...".
    return run("const def = defineService('s', '1', { methods: { m: { params: " + std::string(zod) +
               ", result: z.null() } } }); return JSON.stringify(def.json.methods.m.params);");
  }

  // gtest builds a new fixture object for each test, so globals set by one test never reach
  // another.
  testing::Engine engine;
};

// The expected texts are compared as exact JSON, so member order matters: an array with .max(3)
// gives maxItems before type, and a defaulted number gives default before type.
TEST_F(ServiceContracts, ZodSchemasBecomeTheirJsonSchemas) {
  struct Case {
    std::string zod;
    std::string json;  // without the $schema member every document starts with
  };
  const Case cases[] = {
      {"z.string()", R"("type":"string")"},
      {"z.object({ q: z.string().min(1), limit: z.number().int().optional() })",
       R"("type":"object","properties":{"q":{"type":"string","minLength":1},"limit":{"type":"integer",)"
       R"("minimum":-9007199254740991,"maximum":9007199254740991}},"required":["q"],"additionalProperties":false)"},
      {"z.enum(['a', 'b'])", R"("type":"string","enum":["a","b"])"},
      {"z.literal('x')", R"("type":"string","const":"x")"},
      {"z.array(z.boolean()).max(3)", R"("maxItems":3,"type":"array","items":{"type":"boolean"})"},
      {"z.union([z.string(), z.number()])", R"("type":["string","number"])"},
      {"z.string().nullable()", R"("type":["string","null"])"},
      {"z.record(z.string(), z.number())",
       R"("type":"object","propertyNames":{"type":"string"},"additionalProperties":{"type":"number"})"},
      {"z.tuple([z.string(), z.number()])",
       R"("type":"array","prefixItems":[{"type":"string"},{"type":"number"}],"items":false,"minItems":2,"maxItems":2)"},
      {"z.object({ n: z.number().default(1) })",
       R"("type":"object","properties":{"n":{"default":1,"type":"number"}},"required":["n"],"additionalProperties":false)"},
      // A pipe without a transform publishes its output.
      {"z.string().pipe(z.string().min(2))", R"("type":"string","minLength":2)"},
      {"z.object({ tags: z.array(z.string()).pipe(z.array(z.string()).max(2)) })",
       R"("type":"object","properties":{"tags":{"maxItems":2,"type":"array","items":{"type":"string"}}},)"
       R"("required":["tags"],"additionalProperties":false)"},
  };
  // Each expected document is kSchema followed by the case's members, inside one pair of braces;
  // the zod text is printed on failure to name the case.
  for (const Case& c : cases) {
    EXPECT_EQ(params_schema(c.zod), "{" + std::string(kSchema) + c.json + "}") << c.zod;
  }
}

// Conversion happens inside defineService, so an unconvertible schema in params, in an event
// payload or in a declared error fails the definition itself.
TEST_F(ServiceContracts, WhatJsonSchemaCannotStateIsRefusedWhenTheContractIsDefined) {
  struct Case {
    std::string zod;
    std::string error;
  };
  const Case cases[] = {
      {"z.string().transform(Number)", "Transforms cannot be represented in JSON Schema"},
      // The plain conversion writes only the pipe's output (a number) and would hide these.
      {"z.string().transform(Number).pipe(z.number())", "Transforms cannot be represented in JSON Schema"},
      {"z.object({ n: z.string().transform(Number).pipe(z.number()) })",
       "Transforms cannot be represented in JSON Schema"},
      {"z.array(z.string().pipe(z.transform((s) => s.length)).pipe(z.number()))",
       "Transforms cannot be represented in JSON Schema"},
      {"z.date()", "Date cannot be represented in JSON Schema"},
      {"z.map(z.string(), z.string())", "Map cannot be represented in JSON Schema"},
      {"z.set(z.string())", "Set cannot be represented in JSON Schema"},
      {"z.bigint()", "BigInt cannot be represented in JSON Schema"},
  };
  // A refused case never returns the stringified schema, because defineService throws first.
  for (const Case& c : cases) EXPECT_EQ(params_schema(c.zod), "throws Error: " + c.error) << c.zod;
  // Event payload schemas are converted too, so a Date there fails a contract that has no methods.
  EXPECT_EQ(run("defineService('s', '1', { methods: {}, events: { e: z.date() } }); return 'defined';"),
            "throws Error: Date cannot be represented in JSON Schema");
  // A Date nested inside a declared error schema is refused with the same message, so error
  // schemas go through the same conversion.
  EXPECT_EQ(run("defineService('s', '1', { methods: { m: { params: z.object({}), result: z.null(), "
                "errors: [z.object({ _tag: z.literal('E'), at: z.date() })] } } }); return 'defined';"),
            "throws Error: Date cannot be represented in JSON Schema");
}

// Checks the definition's members and their order, the defaults for a bare spec (access "any",
// events {}), and that the caller's methods and events objects are kept by identity.
TEST_F(ServiceContracts, ADefinitionHoldsWhatWasGivenWithItsDefaults) {
  // "true" means both specifiers resolved to one module instance.
  EXPECT_EQ(engine.evaluate("sameModule"), "true");
  // The Object.keys order is part of the expectation, so adding or reordering a member of the
  // definition changes this text.
  EXPECT_EQ(run("const def = defineService('empty', '0.1.0', { methods: {} });"
                "return JSON.stringify([Object.keys(def), def.name, def.version, def.access, def.methods, "
                "def.events, def.json]);"),
            R"([["name","version","access","methods","events","json"],"empty","0.1.0","any",{},{},)"
            R"({"methods":{},"events":{}}])");
  // Methods are given b before a, and json.methods keeps that order. A method with no errors
  // publishes an empty errors array, and each declared error schema is published with its _tag as
  // a const.
  EXPECT_EQ(
      run("const methods = { b: { params: z.object({}), result: z.null() }, a: { params: z.object({}), "
          "result: z.string(), errors: [z.object({ _tag: z.literal('X') }), z.object({ _tag: z.literal('Y') })] } };"
          "const events = { changed: z.object({ n: z.number() }) };"
          "const def = defineService('s', '2', { methods, events, access: ['a', 'b'] });"
          "return JSON.stringify([def.methods === methods, def.events === events, def.access, "
          "Object.keys(def.json.methods), def.json.methods.b.errors, "
          "def.json.methods.a.errors.map((e) => e.properties._tag.const), def.json.methods.a.result.type, "
          "def.json.events.changed.properties]);"),
      R"([true,true,["a","b"],["b","a"],[],["X","Y"],"string",{"n":{"type":"number"}}])");
  // access also accepts a single string and is stored as given.
  EXPECT_EQ(run("const def = defineService('s', '1', { methods: {}, access: 'official' }); return def.access;"),
            "official");
}

// Within one defineService call, one zod object converts to one JSON object (===). A separate but
// equal zod object gives an equal but distinct JSON object, and a second definition from the same
// spec converts afresh.
TEST_F(ServiceContracts, ASchemaObjectUsedTwiceIsConvertedOnceWithinADefinition) {
  EXPECT_EQ(
      run("const shared = z.object({ id: z.string() });"
          "const spec = { methods: { a: { params: shared, result: shared }, b: { params: shared, result: "
          "z.object({ id: z.string() }) } }, events: { e: shared } };"
          "const one = defineService('s', '1', spec); const two = defineService('s', '1', spec);"
          "const m = one.json.methods;"
          "return JSON.stringify([m.a.params === m.b.params, m.a.params === m.a.result, "
          "m.a.params === one.json.events.e, m.b.result === m.b.params, "
          "JSON.stringify(m.b.result) === JSON.stringify(m.b.params), two.json.methods.a.params === m.a.params]);"),
      "[true,true,true,false,true,false]");
}

// Two Busy schemas are declared, the first without retry, to show which one is chosen when tags
// repeat; plain declares no errors at all.
TEST_F(ServiceContracts, ServiceErrorThrowsTheDeclaredErrorOrATypeError) {
  // Every case reads the global def set here, so the test stops if the definition fails.
  ASSERT_EQ(run("globalThis.def = defineService('notes', '1', { methods: {"
                "  find: { params: z.object({}), result: z.null(), errors: ["
                "    z.object({ _tag: z.literal('NotFound'), id: z.number() }),"
                "    z.object({ _tag: z.literal('Busy') }),"
                "    z.object({ _tag: z.literal('Busy'), retry: z.number() }) ] },"
                "  plain: { params: z.object({}), result: z.null() } } }); return 'ok';"),
            "ok");
  struct Case {
    std::string call;
    std::string outcome;
  };
  // A successful call throws a plain object, which run renders as its JSON text. A tag with no
  // schema that accepts the value, a method without errors, and names that are not methods
  // (missing, or toString from Object.prototype) all give a TypeError naming service.method.
  const Case cases[] = {
      {"serviceError(def, 'find', 'NotFound', { id: 3 })", R"(throws {"_tag":"NotFound","id":3})"},
      // The tag wins over a field of that name.
      {"serviceError(def, 'find', 'NotFound', { id: 3, _tag: 'Other' })", R"(throws {"_tag":"NotFound","id":3})"},
      // The first schema that accepts the value gives it: its output drops what it does not know.
      {"serviceError(def, 'find', 'Busy', { retry: 2 })", R"(throws {"_tag":"Busy"})"},
      {"serviceError(def, 'find', 'Busy')", R"(throws {"_tag":"Busy"})"},
      {"serviceError(def, 'find', 'NotFound')", "throws TypeError: Undeclared error NotFound for notes.find"},
      {"serviceError(def, 'find', 'NotFound', { id: 'three' })",
       "throws TypeError: Undeclared error NotFound for notes.find"},
      {"serviceError(def, 'find', 'Gone', {})", "throws TypeError: Undeclared error Gone for notes.find"},
      {"serviceError(def, 'plain', 'NotFound', { id: 3 })",
       "throws TypeError: Undeclared error NotFound for notes.plain"},
      {"serviceError(def, 'missing', 'NotFound', { id: 3 })",
       "throws TypeError: Undeclared error NotFound for notes.missing"},
      {"serviceError(def, 'toString', 'NotFound', { id: 3 })",
       "throws TypeError: Undeclared error NotFound for notes.toString"},
  };
  // The appended return makes a call that does not throw show up as "returned", which fails the
  // comparison.
  for (const Case& c : cases) EXPECT_EQ(run(c.call + "; return 'returned';"), c.outcome) << c.call;
}

}  // namespace
}  // namespace quorvalent::runtime
