/*
 * Exercises the module loader end to end inside a test engine. Plugin files are installed with
 * replace_files, and an entry module is run under a name ending in a "?v=N" suffix. Results come
 * back from globals through evaluate. Failures in resolution or loading are checked as the engine
 * frames them: ReferenceError text naming the module, after which the same engine must still run
 * code. Two built-in tables appear: the engine's default one, and kCountingBuiltins, whose
 * module-level counter shows whether a built-in module was evaluated once or once per load.
 */
#include "runtime/loader/module_loader.hpp"

#include <gtest/gtest.h>

#include <array>

#include "runtime/loader/engine_fixture.hpp"

namespace quorvalent::runtime {
namespace {

using testing::Engine;

// Turns a Result<void> into one comparable string: "no error" on success, the error text
// otherwise, so EXPECT_EQ and starts_with can be used on any outcome.
std::string error_of(const Result<void>& result) { return result ? "no error" : result.error(); }

// Tail of the refusal for a bare specifier that names nothing importable. Cases prepend "`" and
// the specifier, so the backquote closes at the start of this tail. The text must match the
// resolver's message word for word.
constexpr const char* kNotImportableTail =
    "` is neither a file of the plugin nor a built-in module: a plugin imports the built-ins \"quorvalent\", "
    "\"quorvalent/effect\", \"quorvalent/services\", \"zod\" and \"effect/<Module>\", and its own files by a path "
    "that starts with ./ or ../";

// Built-in JavaScript with module-level state, to tell instances apart.
constexpr std::array<BuiltinModule, 3> kCountingBuiltins{{
    {"effect/Counter", "effect/Counter.js",
     "import { start } from './chunk-AAAAAAAA.js'; let n = start;"
     "export const next = () => ++n;",
     true},
    {"effect/Effect", "effect/Effect.js", "export * from './Counter.js';", true},
    {"effect/chunk-AAAAAAAA.js", "effect/chunk-AAAAAAAA.js", "export const start = 0;", false},
}};

// Relative imports between plugin files each inherit the entry's "?v=1" suffix, which the stack
// traces show for both main.js and lib/a.js. A JSON file arrives through a default import as its
// parsed value, non-ASCII text included.
TEST(ModuleLoader, LoadsAGraphOfPluginFilesUnderSuffixedNames) {
  Engine engine;
  engine.loader().replace_files({
      {"main.js",
       "import { a, where as aWhere } from './lib/a.js';\n"
       "globalThis.out = JSON.stringify({ a, aWhere, main: new Error().stack.includes('main.js?v=1') });"},
      {"lib/a.js",
       "import data from '../b.json';\n"
       "export const a = data;\n"
       "export const where = new Error().stack.includes('lib/a.js?v=1');"},
      {"b.json", "{\"z\": [1, {\"y\": null}], \"a\": \"é\"}"},
  });
  // source_for takes the full suffixed module name. The entry is then run under that same name, so
  // its relative imports resolve against it and pick up the suffix.
  auto source = engine.loader().source_for("main.js?v=1");
  ASSERT_TRUE(source) << source.error();
  auto run = engine.run_module("main.js?v=1", *source);
  ASSERT_TRUE(run) << run.error();
  // Keys come out in file order ("z" before "a"), not sorted, because the JSON module keeps the
  // order the file was written in.
  EXPECT_EQ(engine.evaluate("out"), R"({"a":{"z":[1,{"y":null}],"a":"é"},"aWhere":true,"main":true})");
}

// A namespace import of a JSON module has exactly one key, "default", holding the parsed array.
TEST(ModuleLoader, JsonModulesHaveOnlyADefaultExport) {
  Engine engine;
  engine.loader().replace_files({{"data.json", "[3, 2, 1]"}});
  auto run = engine.run_module(
      "main.js?v=1",
      "import * as ns from './data.json'; globalThis.out = JSON.stringify([Object.keys(ns), ns.default]);");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(engine.evaluate("out"), R"([["default"],[3,2,1]])");
}

// The outer key is written plainly and the nested one with an escaped underscore. Both must become
// own data properties, as JSON.parse makes them: the value keeps Object.prototype as its
// prototype, Object.keys(data.a) lists "__proto__", and no "polluted" property appears.
TEST(ModuleLoader, AJsonModuleHasTheValueJsonParseGives) {
  // A "__proto__" key is a member of the value, however it is spelt, never the prototype.
  const std::string text = R"({"__proto__": {"polluted": 1}, "a": {"\u005f_proto__": [2]}, "s": "__proto__:"})";
  Engine engine;
  engine.loader().replace_files({{"data.json", text}});
  auto run = engine.run_module("main.js?v=1",
                               "import data from './data.json';\n"
                               "globalThis.out = JSON.stringify([data, Object.getPrototypeOf(data) === "
                               "Object.prototype, Object.keys(data.a), data.polluted === undefined]);");
  ASSERT_TRUE(run) << run.error();
  // The string value "__proto__:" is kept as written, so key handling leaves text inside values
  // alone.
  EXPECT_EQ(engine.evaluate("out"),
            R"([{"__proto__":{"polluted":1},"a":{"__proto__":[2]},"s":"__proto__:"},true,["__proto__"],true])");
}

// Load failures read "Error loading module '<name>'". Resolve failures read "Error resolving
// module '<specifier>' from '<base>'". Both are ReferenceErrors. The check uses only a prefix
// because some messages, such as the JSON one, go on to a position the case does not pin.
TEST(ModuleLoader, FramesResolveAndLoadFailuresAsTheEngineReportsThem) {
  struct Case {
    const char* entry;
    std::string error;
  };
  // In the second case, lib/uses-missing.js loads fine, and the failure names its own import:
  // "./gone.ts" becomes lib/gone.ts?v=1, with the directory and suffix carried over.
  const Case cases[] = {
      {"import './missing.js';",
       "ReferenceError: Error loading module 'missing.js?v=1': the plugin has no file missing.js"},
      {"import './lib/uses-missing.js';",
       "ReferenceError: Error loading module 'lib/gone.ts?v=1': the plugin has no file lib/gone.ts"},
      {"import './bad.json';", "ReferenceError: Error loading module 'bad.json?v=1': bad.json is not valid JSON: "},
      {"import './notes.txt';",
       "ReferenceError: Error loading module 'notes.txt?v=1': notes.txt cannot be imported: only .js, .mjs, .ts, .mts "
       "and .json files can"},
      {"import './types.d.ts';",
       "ReferenceError: Error loading module 'types.d.ts?v=1': types.d.ts is a declaration file: it has types and no "
       "code, so it is imported with `import type`"},
      {"import '../outside.js';",
       "ReferenceError: Error resolving module '../outside.js' from 'main.js?v=1': `../outside.js` leaves the plugin "
       "folder"},
      {"import 'effect';",
       "ReferenceError: Error resolving module 'effect' from 'main.js?v=1': the `effect` barrel is not built in, it "
       "would load every module: import the modules you use, as `effect/Effect`, `effect/Schema`, `effect/Stream`"},
      {"import 'effect/chunk-AAAAAAAA.js';",
       std::string("ReferenceError: Error resolving module 'effect/chunk-AAAAAAAA.js' from 'main.js?v=1': "
                   "`effect/chunk-AAAAAAAA.js") +
           kNotImportableTail},
      {"import 'kestrelvane/effect/testing';",
       std::string("ReferenceError: Error resolving module 'kestrelvane/effect/testing' from 'main.js?v=1': "
                   "`kestrelvane/effect/testing") +
           kNotImportableTail},
      {"import 'effect/counter';",
       std::string("ReferenceError: Error resolving module 'effect/counter' from 'main.js?v=1': `effect/counter") +
           kNotImportableTail},
      // A syntax error is the engine's own.
      {"import './broken.js';", "SyntaxError: unexpected token in expression"},
  };
  // Each case gets a fresh engine and file set, so one failure leaves no state for the next.
  for (const Case& c : cases) {
    // kCountingBuiltins holds effect/Counter but not effect/counter, so the lowercase case shows
    // bare names match case-sensitively. The chunk entry has false as its last field, and it is
    // refused by bare name.
    Engine engine(kCountingBuiltins);
    engine.loader().replace_files({
        {"lib/uses-missing.js", "import './gone.ts';"},
        {"bad.json", "{\"a\": 1,}"},
        {"notes.txt", "hello"},
        {"broken.js", "export const x = (;"},
    });
    std::string error = error_of(engine.run_module("main.js?v=1", c.entry));
    EXPECT_TRUE(error.starts_with(c.error)) << c.entry << "\n got: " << error;
    // A failed import leaves the runtime usable.
    EXPECT_EQ(error_of(engine.run_module("ok.js?v=1", "globalThis.fine = 1;")), "no error");
  }
}

// A dynamic import of a missing file rejects its promise with the same framed ReferenceError a
// static import reports. The entry awaits at top level, so out is set when it is read.
TEST(ModuleLoader, DynamicImportRejectsWithTheFramedError) {
  Engine engine;
  auto run = engine.run_module("main.js?v=1",
                               "globalThis.out = await import('./nope.mjs').then(() => 'loaded', e => String(e));");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(engine.evaluate("out"),
            "ReferenceError: Error loading module 'nope.mjs?v=1': the plugin has no file nope.mjs");
}

// Each run's new "?v=N" name gives counter.js a fresh instance, so count() is 1 every time.
// effect/Effect keeps one instance, so next() gives 1, 2, 3 across the runs. again === next shows
// that effect/Effect re-exports the very binding from effect/Counter.
TEST(ModuleLoader, EachLoadEvaluatesPluginFilesAfreshAndBuiltinsOnce) {
  Engine engine(kCountingBuiltins);
  const char* entry =
      "import { count } from './counter.js';\n"
      "import { next } from 'effect/Effect';\n"
      "import { next as again } from 'effect/Counter';\n"
      "globalThis.out = [count(), next(), again === next].join(' ');";
  for (int generation = 1; generation <= 3; ++generation) {
    engine.loader().replace_files({{"counter.js", "let n = 0; export const count = () => ++n;"}});
    // For example, generation 2 runs "main.js?v=2" and expects "1 2 true".
    std::string name = "main.js?v=" + std::to_string(generation);
    ASSERT_EQ(error_of(engine.run_module(name, entry)), "no error");
    EXPECT_EQ(engine.evaluate("out"), "1 " + std::to_string(generation) + " true");
  }
}

// Code without a module of its own (an indirect eval, new Function) imports as a file at the root
// of the current load would: it reaches neither a private built-in nor an earlier load's file.
TEST(ModuleLoader, ScriptsImportLikeTheCurrentLoadsFiles) {
  // Both the indirect eval and new Function ask for "./effect/chunk-AAAAAAAA.js". They get a
  // ReferenceError because that path resolves as a plugin file, not as the built-in chunk.
  // "./data.js" reaches the current load's file.
  Engine engine(kCountingBuiltins);
  const char* entry =
      "globalThis.out = [];\n"
      "const record = (p) => p.then((m) => out.push(String(m.default ?? m.start)), (e) => out.push(e.name));\n"
      "record((0, eval)(\"import('./effect/chunk-AAAAAAAA.js')\"));\n"
      "record(new Function(\"return import('./effect/chunk-AAAAAAAA.js')\")());\n"
      "record((0, eval)(\"import('./data.js')\"));";
  for (int generation = 1; generation <= 2; ++generation) {
    const std::string suffix = "?v=" + std::to_string(generation);
    // The suffix is passed to replace_files as well. In generation 2, data.js exports 20 and the
    // expected text is "ReferenceError ReferenceError 20", not the first load's 10.
    engine.loader().replace_files({{"data.js", "export default " + std::to_string(generation * 10) + ";"}}, suffix);
    ASSERT_EQ(error_of(engine.run_module("main.js" + suffix, entry)), "no error");
    EXPECT_EQ(engine.evaluate("out.join(' ')"), "ReferenceError ReferenceError " + std::to_string(generation * 10));
  }
}

// The prelude source is the engine's second argument. 'quorvalent' and the alias 'kestrelvane'
// give the same namespace. A later load under "?v=2" does not evaluate the prelude again, so
// preludeRuns stays 1.
TEST(ModuleLoader, ServesThePreludeUnderItsNameAndTheOldAlias) {
  Engine engine(builtin_modules(),
                "globalThis.preludeRuns = (globalThis.preludeRuns ?? 0) + 1; export const api = {};");
  auto run = engine.run_module("main.js?v=1",
                               "import { api } from 'quorvalent'; import { api as old } from 'kestrelvane';"
                               "globalThis.same = api === old;");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(engine.evaluate("same"), "true");
  ASSERT_EQ(error_of(engine.run_module("main.js?v=2", "import 'quorvalent';")), "no error");
  EXPECT_EQ(engine.evaluate("preludeRuns"), "1");
}

// When one replace_files call repeats a name, the later entry wins, so a.js reads "export default
// 3;". A second call drops every earlier file: a.js is gone, and b.js has its new text.
TEST(ModuleLoader, ReplacingFilesForgetsTheOldOnes) {
  Engine engine;
  engine.loader().replace_files(
      {{"a.js", "export default 1;"}, {"b.js", "export default 2;"}, {"a.js", "export default 3;"}});
  auto a = engine.loader().source_for("a.js?v=1");
  ASSERT_TRUE(a);
  EXPECT_EQ(*a, "export default 3;");
  engine.loader().replace_files({{"b.js", "export default 4;"}});
  // source_for reports the loader's own bare message; the ReferenceError framing is added only
  // when the engine loads a module.
  EXPECT_EQ(engine.loader().source_for("a.js?v=2").error(), "the plugin has no file a.js");
  EXPECT_EQ(*engine.loader().source_for("b.js?v=2"), "export default 4;");
}

// The default export, the named z, and the named object and string must be the same objects.
// Parsing the bad input yields the listed issue paths and codes in order.
TEST(ModuleLoader, RunsAZodProgram) {
  Engine engine;
  auto run = engine.run_module("main.js?v=1", R"(
    import { z } from 'zod';
    import zDefault, { object, string } from 'zod';
    const User = z.object({ name: z.string().min(1), age: z.number().int().nonnegative() });
    const good = User.safeParse({ name: 'Ada', age: 36 });
    const bad = User.safeParse({ name: '', age: -1.5 });
    globalThis.out = JSON.stringify({
      good: good.success && good.data,
      issues: bad.success ? [] : bad.error.issues.map((i) => i.path.join('.') + ':' + i.code),
      same: zDefault === z && object === z.object && string === z.string,
    });
  )");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(engine.evaluate("out"),
            R"({"good":{"name":"Ada","age":36},"issues":["name:too_small","age:invalid_type"],"same":true})");
}

// Covers a generator program, recovery from failure with Effect.catch, Schema decoding both as a
// throwing sync call and into an Exit, and a promise-based effect awaited at top level.
TEST(ModuleLoader, RunsEffectAndSchemaPrograms) {
  Engine engine;
  auto run = engine.run_module("main.js?v=1", R"(
    import * as Effect from 'effect/Effect';
    import * as Schema from 'effect/Schema';
    import * as Exit from 'effect/Exit';
    const program = Effect.gen(function* () {
      const a = yield* Effect.succeed(20);
      const b = yield* Effect.sync(() => 22);
      return a + b;
    });
    const failing = Effect.fail('nope').pipe(Effect.catch((e) => Effect.succeed('caught ' + e)));
    const Person = Schema.Struct({ name: Schema.String, age: Schema.Number });
    const decoded = Schema.decodeUnknownSync(Person)({ name: 'Ada', age: 36 });
    const refused = Schema.decodeUnknownExit(Person)({ name: 1 });
    globalThis.out = JSON.stringify({
      sum: Effect.runSync(program),
      caught: Effect.runSync(failing),
      decoded,
      refused: Exit.isFailure(refused),
    });
    globalThis.later = await Effect.runPromise(Effect.map(Effect.promise(() => Promise.resolve(1)), (n) => n + 1));
  )");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(engine.evaluate("out"),
            R"({"sum":42,"caught":"caught nope","decoded":{"name":"Ada","age":36},"refused":true})");
  // Reading "2" here shows the top-level await had settled by the time later is read.
  EXPECT_EQ(engine.evaluate("later"), "2");
}

// Two plugin modules importing effect/Schema receive the identical namespace object, so one
// instance of the built-in serves both.
TEST(ModuleLoader, SharesOneInstanceOfABuiltinBetweenModules) {
  Engine engine;
  engine.loader().replace_files({{"other.js", "import * as S from 'effect/Schema'; export const schema = S;"}});
  auto run = engine.run_module("main.js?v=1",
                               "import * as S from 'effect/Schema'; import { schema } from './other.js';"
                               "globalThis.same = S === schema;");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(engine.evaluate("same"), "true");
}

}  // namespace
}  // namespace quorvalent::runtime
