// TypeScript modules, of a plugin and built in, served with their types erased.
#include <gtest/gtest.h>

#include <array>

#include "runtime/loader/engine_fixture.hpp"
#include "runtime/loader/module_sources.hpp"

namespace quorvalent::runtime {
namespace {

using testing::Engine;

// Shared tail of every refusal of a construct that cannot be erased; the place (file:line:column)
// comes before it.
constexpr const char* kExplanation =
    ": a plugin runs TypeScript whose types can be erased, so enums, namespaces with code, parameter properties, "
    "`import x = require()` and decorators cannot be used";

// Turns a Result<void> into text, so a failure prints its message in the assertion instead of only
// false.
std::string error_of(const Result<void>& result) { return result ? "no error" : result.error(); }

// The program's own modules are TypeScript that imports the others by their older names.
constexpr std::array<BuiltinModule, 3> kOwnModules{{
    {"quorvalent/effect", "quorvalent/effect.ts",
     "import type { Api } from 'kestrelvane';\nexport const bridge: number = 41;\nexport type Bridge = Api;", true},
    {"quorvalent/effect/testing", "quorvalent/effect/testing.ts",
     "import { bridge } from 'kestrelvane/effect';\nexport const testing = (): number => bridge + 1;", true},
    {"quorvalent/services", "quorvalent/services.ts",
     "interface Contract { name: string }\nlet made = 0;\nexport const make = (): Contract => ({ name: `c${++made}` "
     "});",
     true},
}};

TEST(TypescriptModules, PluginFilesHaveTheirTypesErasedInPlace) {
  const PluginFiles files{
      {"main.ts", "const a: number = 1;\nexport { a };\n"},
      {"lib/b.mts", "export const b = <T,>(x: T): T => x;\n"},
  };
  for (const char* name : {"main.ts?v=1", "lib/b.mts?v=2"}) {
    // The file key is the request up to '?', so "lib/b.mts?v=2" gives "lib/b.mts".
    std::string path = std::string(name).substr(0, std::string(name).find('?'));
    auto source = plugin_module_source(files, name);
    ASSERT_TRUE(source) << source.error();
    // Erasing keeps every position: same length, same line breaks, no type left.
    EXPECT_EQ(source->size(), files.at(path).size()) << name;
    // With the length unchanged, the absence of the annotation text shows it was overwritten in
    // place rather than removed.
    EXPECT_EQ(source->find(": number"), std::string::npos) << *source;
    EXPECT_EQ(source->find(": T"), std::string::npos) << *source;
  }
}

// Every error starts with path:line:column, without the query string. The third case is a syntax
// error, which carries its place but not the explanation, so its ends is empty and matches any
// text.
TEST(TypescriptModules, RefusedConstructsAreFramedWithTheirPlace) {
  struct Case {
    const char* text;
    std::string starts;
    std::string ends;
  };
  const Case cases[] = {
      {"export const a = 1;\nenum Color { Red }\n", "app/main.ts:2:1: ", kExplanation},
      {"@sealed\nclass A {}\n", "app/main.ts:1:1: decorators are not supported", kExplanation},
      {"const a: = 1;\n", "app/main.ts:1:", ""},
  };
  for (const Case& c : cases) {
    auto source = plugin_module_source(PluginFiles{{"app/main.ts", c.text}}, "app/main.ts?v=1");
    ASSERT_FALSE(source) << c.text;
    EXPECT_TRUE(source.error().starts_with(c.starts)) << source.error();
    EXPECT_TRUE(source.error().ends_with(c.ends)) << source.error();
  }
}

// A .ts file imports another by a relative path, and that one climbs to a JSON file whose default
// export is the parsed object.
TEST(TypescriptModules, AGraphOfTypescriptAndJson) {
  Engine engine;
  engine.loader().replace_files({
      {"main.ts",
       "import { a } from './lib/a.ts';\nconst doubled: number[] = a.list.map((n: number) => n * 2);\n"
       "globalThis.out = JSON.stringify(doubled);"},
      {"lib/a.ts", "import data from '../b.json';\nexport const a: { list: number[] } = data;"},
      {"b.json", "{\"list\": [1, 2, 3]}"},
  });
  // Only the entry source is fetched by hand; its imports are resolved and erased by the loader
  // during run_module.
  auto source = engine.loader().source_for("main.ts?v=1");
  ASSERT_TRUE(source) << source.error();
  ASSERT_EQ(error_of(engine.run_module("main.ts?v=1", *source)), "no error");
  EXPECT_EQ(engine.evaluate("out"), "[2,4,6]");
}

TEST(TypescriptModules, ARefusedImportFailsTheLoadWithTheFramedFault) {
  Engine engine;
  engine.loader().replace_files({{"colors.ts", "enum Color { Red }\nexport { Color };"}});
  // The entry module is plain script. The fault comes from loading colors.ts, which gets the
  // entry's ?v=1 query, and is reported as a ReferenceError wrapping the framed message.
  std::string error = error_of(engine.run_module("main.ts?v=1", "import './colors.ts';"));
  EXPECT_TRUE(error.starts_with("ReferenceError: Error loading module 'colors.ts?v=1': colors.ts:1:1: ")) << error;
  EXPECT_TRUE(error.ends_with(kExplanation)) << error;
}

// make === make2 and the shared counter (c1, then c2) show one instance under both specifiers;
// testing() reaches bridge (41) through the alias specifier and returns 42.
TEST(TypescriptModules, OwnModulesAreErasedOnLoadAndShareOneInstanceUnderEitherName) {
  // The engine is built with kOwnModules as its builtin table, so these three TypeScript sources
  // are what the specifiers load.
  Engine engine(kOwnModules);
  auto run = engine.run_module("main.js?v=1",
                               "import { make } from 'kestrelvane/services';\n"
                               "import { make as make2 } from 'quorvalent/services';\n"
                               "import { testing } from 'quorvalent/effect/testing';\n"
                               "globalThis.out = [make === make2, make().name, make2().name, testing()].join(' ');");
  ASSERT_TRUE(run) << run.error();
  EXPECT_EQ(engine.evaluate("out"), "true c1 c2 42");
}

}  // namespace
}  // namespace quorvalent::runtime
