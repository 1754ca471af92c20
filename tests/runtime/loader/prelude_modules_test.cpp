// The prelude's private modules in an engine: the prelude imports its chunks, a feature module
// is loaded on demand once however often it is asked for, and no plugin code reaches either.
#include <gtest/gtest.h>

#include <array>

#include "runtime/engine/value.hpp"
#include "runtime/loader/engine_fixture.hpp"
#include "runtime/loader/feature_module.hpp"

namespace quorvalent::runtime {
namespace {

using engine::Value;
using testing::Engine;

// Each module counts its evaluations on the global object, to tell instances apart.
constexpr std::array<BuiltinModule, 4> kPreludeModules{{
    {"quorvalent/prelude/chunks/chunk-A.js", "chunks/chunk-A.js",
     "globalThis.chunkRuns = (globalThis.chunkRuns ?? 0) + 1; export const shared = {};", false},
    {"quorvalent/prelude/features/broken.js", "features/broken.js", "throw new RangeError('the feature broke');",
     false},
    {"quorvalent/prelude/features/tools.js", "features/tools.js",
     "import { shared } from '../chunks/chunk-A.js'; import { schema } from './tools/schema.js';"
     "globalThis.toolsRuns = (globalThis.toolsRuns ?? 0) + 1; export default { shared, schema };",
     false},
    {"quorvalent/prelude/features/tools/schema.js", "features/tools/schema.js", "export const schema = 'schema';",
     false},
}};

PreludeCode fixture_prelude() {
  return {.source =
              "import { shared } from './chunks/chunk-A.js'; globalThis.preludeShared = shared;"
              "export const prelude = 1;",
          .bytecode = {},
          .modules = kPreludeModules};
}

// Loads the feature as the runtime's __feature does; its namespace goes to globalThis[as], or the
// thrown value's text comes back.
std::string load_feature(Engine& engine, const std::string& name, const char* as) {
  JSContext* context = engine.context();
  Value space = load_module_namespace(context, "quorvalent/prelude/load/" + name, "../features/" + name + ".js");
  if (space.is_exception()) return Value::exception(context).to_text().value_or("(no text)");
  Value global = Value::take(context, JS_GetGlobalObject(context));
  JS_SetPropertyStr(context, global.get(), as, std::move(space).release());
  return "loaded";
}

TEST(PreludeModules, AFeatureLoadsOnceAndSharesThePreludesChunks) {
  Engine engine(fixture_prelude());
  ASSERT_TRUE(engine.run_module("main.js?v=1", "import 'quorvalent';").ok());
  EXPECT_EQ(engine.evaluate("[chunkRuns, globalThis.toolsRuns].join()"), "1,");

  ASSERT_EQ(load_feature(engine, "tools", "first"), "loaded");
  ASSERT_EQ(load_feature(engine, "tools", "second"), "loaded");
  EXPECT_EQ(engine.evaluate("[chunkRuns, toolsRuns, first === second, first.default.shared === preludeShared,"
                            " first.default.schema].join()"),
            "1,1,true,true,schema");
}

TEST(PreludeModules, AFeatureThatFailsOrIsMissingThrows) {
  Engine engine(fixture_prelude());
  ASSERT_TRUE(engine.run_module("main.js?v=1", "import 'quorvalent';").ok());
  EXPECT_EQ(load_feature(engine, "broken", "broken"), "RangeError: the feature broke");
  // Asked again, the module keeps its failure rather than running twice.
  EXPECT_EQ(load_feature(engine, "broken", "broken"), "RangeError: the feature broke");
  EXPECT_EQ(load_feature(engine, "missing", "missing"),
            "ReferenceError: Error resolving module '../features/missing.js' from 'quorvalent/prelude/load/missing': "
            "the prelude module quorvalent/prelude/load/missing has no `../features/missing.js`");
}

TEST(PreludeModules, ArePartOfNoPrelude) {
  // A prelude of one module (as tests bring) has nothing to load.
  Engine engine(builtin_modules(), "export const prelude = 1;");
  EXPECT_EQ(load_feature(engine, "tools", "tools"),
            "ReferenceError: Error resolving module '../features/tools.js' from 'quorvalent/prelude/load/tools': "
            "the prelude module quorvalent/prelude/load/tools has no `../features/tools.js`");
}

// However a plugin asks, statically, dynamically, or from code it makes at run time (eval, new
// Function, whose imports have no plugin file as their base), it gets no prelude module.
TEST(PreludeModules, NoPluginReachesThem) {
  const char* specifiers[] = {
      "quorvalent/prelude/chunks/chunk-A.js",    "./quorvalent/prelude/chunks/chunk-A.js",
      "../quorvalent/prelude/chunks/chunk-A.js", "quorvalent/prelude/features/tools.js",
      "./quorvalent/prelude/features/tools.js",  "./x/../quorvalent/prelude/features/tools/schema.js",
      "./quorvalent/prelude/index.js",
  };
  const std::string askers[] = {
      "import(S)",
      "new Function('return import(' + JSON.stringify(S) + ')')()",
      "(0, eval)('import(' + JSON.stringify(S) + ')')",
      "eval('import(' + JSON.stringify(S) + ')')",
      "Promise.resolve().then(() => (0, eval)('import(' + JSON.stringify(S) + ')'))",
  };
  Engine engine(fixture_prelude());
  ASSERT_TRUE(engine.run_module("main.js?v=1", "import 'quorvalent';").ok());
  int generation = 1;
  for (const char* specifier : specifiers) {
    for (const std::string& asker : askers) {
      const std::string source = "const S = " + std::string("'") + specifier + "';" + "globalThis.out = await (" +
                                 asker + ").then((m) => 'reached ' + Object.keys(m), (e) => 'refused');";
      ASSERT_TRUE(engine.run_module("src/main.js?v=" + std::to_string(++generation), source).ok());
      EXPECT_EQ(engine.evaluate("out"), "refused") << asker << " with " << specifier;
    }
    const std::string static_import = std::string("import '") + specifier + "';";
    EXPECT_FALSE(engine.run_module("src/main.js?v=" + std::to_string(++generation), static_import).ok()) << specifier;
  }
  EXPECT_EQ(engine.evaluate("[chunkRuns, globalThis.toolsRuns].join()"), "1,");
}

}  // namespace
}  // namespace quorvalent::runtime
