/*
 * Checks the table of modules built into the runtime: its order, the kind of each entry, the
 * header each generated source starts with, its bytecode, that each source compiles alone as a
 * module, and that importing every public module together evaluates. Entries are told apart by
 * name: zod, the project's TypeScript modules in kOwnModules, hidden chunk files, and public
 * effect/ modules, whose set must equal kEffectModules exactly. The compile check uses a bare
 * QuickJS runtime whose loader answers every import with an empty C module; the evaluate check
 * uses the loader's test Engine.
 */
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "quickjs.h"
#include "runtime/builtins/builtin_table.hpp"
#include "runtime/loader/engine_fixture.hpp"
#include "runtime/loader/module_sources.hpp"

namespace quorvalent::runtime {
namespace {

// The public entry points of effect 4.0.0.
const std::set<std::string> kEffectModules{"Arbitrary",
                                           "Array",
                                           "BigDecimal",
                                           "BigInt",
                                           "Boolean",
                                           "Brand",
                                           "ByteSize",
                                           "Cache",
                                           "Cause",
                                           "Channel",
                                           "ChannelSchema",
                                           "Chunk",
                                           "Clock",
                                           "Combiner",
                                           "Config",
                                           "ConfigProvider",
                                           "Console",
                                           "Context",
                                           "Cron",
                                           "Crypto",
                                           "Data",
                                           "DateTime",
                                           "Deferred",
                                           "Differ",
                                           "Duration",
                                           "Effect",
                                           "Effectable",
                                           "Equal",
                                           "Equivalence",
                                           "ErrorReporter",
                                           "ExecutionPlan",
                                           "Exit",
                                           "Fiber",
                                           "FiberHandle",
                                           "FiberMap",
                                           "FiberSet",
                                           "FileSystem",
                                           "Filter",
                                           "Formatter",
                                           "Function",
                                           "Graph",
                                           "HKT",
                                           "Hash",
                                           "HashMap",
                                           "HashRing",
                                           "HashSet",
                                           "Inspectable",
                                           "Iterable",
                                           "JsonPatch",
                                           "JsonPointer",
                                           "JsonSchema",
                                           "Latch",
                                           "Layer",
                                           "LayerMap",
                                           "LayerRef",
                                           "LogLevel",
                                           "Logger",
                                           "ManagedRuntime",
                                           "Match",
                                           "Metric",
                                           "MutableHashMap",
                                           "MutableHashSet",
                                           "MutableList",
                                           "MutableRef",
                                           "Newtype",
                                           "NonEmptyIterable",
                                           "Number",
                                           "Optic",
                                           "Option",
                                           "Order",
                                           "Ordering",
                                           "PartitionedSemaphore",
                                           "Path",
                                           "Pipeable",
                                           "PlatformError",
                                           "Pool",
                                           "Predicate",
                                           "PrimaryKey",
                                           "PubSub",
                                           "Pull",
                                           "Queue",
                                           "Random",
                                           "RcMap",
                                           "RcRef",
                                           "Record",
                                           "Redactable",
                                           "Redacted",
                                           "Reducer",
                                           "Ref",
                                           "References",
                                           "RegExp",
                                           "Request",
                                           "RequestResolver",
                                           "Resource",
                                           "Result",
                                           "Runtime",
                                           "Schedule",
                                           "Scheduler",
                                           "Schema",
                                           "SchemaAST",
                                           "SchemaGetter",
                                           "SchemaIssue",
                                           "SchemaParser",
                                           "SchemaRepresentation",
                                           "SchemaTransformation",
                                           "Scope",
                                           "ScopedCache",
                                           "ScopedRef",
                                           "Semaphore",
                                           "Sink",
                                           "StandardSchema",
                                           "Stdio",
                                           "Stream",
                                           "String",
                                           "Struct",
                                           "SubscriptionRef",
                                           "Symbol",
                                           "SynchronizedRef",
                                           "Take",
                                           "Terminal",
                                           "Tracer",
                                           "Trie",
                                           "Tuple",
                                           "TxChunk",
                                           "TxDeferred",
                                           "TxHashMap",
                                           "TxHashSet",
                                           "TxPriorityQueue",
                                           "TxPubSub",
                                           "TxQueue",
                                           "TxReentrantLock",
                                           "TxRef",
                                           "TxSemaphore",
                                           "TxSubscriptionRef",
                                           "Types",
                                           "UndefinedOr",
                                           "Unify",
                                           "Utils"};

// These are TypeScript files written in the project. The header and evaluate checks skip them, and
// the compile check erases their types first.
const std::set<std::string> kOwnModules{"quorvalent/effect", "quorvalent/effect/testing", "quorvalent/services"};

TEST(BuiltinTable, HoldsEffectItsChunksZodAndOurOwnModulesInNameOrder) {
  auto table = builtin_modules();
  // A strictly rising order between neighbours also rules out any name appearing twice, so a
  // lookup of each entry's name can only land on that entry.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name) << table[i].name;

  // A chunk name is "effect/chunk-", then eight uppercase letters or digits, then ".js". A chunk's
  // file name is its name as is, while a public effect module gets ".js" added to its name.
  const std::regex chunk_name("effect/chunk-[A-Z0-9]{8}\\.js");
  std::set<std::string> effect_modules;
  std::size_t chunks = 0;
  for (const BuiltinModule& entry : table) {
    std::string name(entry.name);
    if (name == "zod") {
      EXPECT_EQ(entry.file_name, "zod.js");
      EXPECT_TRUE(entry.is_public);
    } else if (kOwnModules.contains(name)) {
      EXPECT_EQ(entry.file_name, name + ".ts");
      EXPECT_TRUE(entry.is_public);
    } else if (std::regex_match(name, chunk_name)) {
      ++chunks;
      EXPECT_EQ(entry.file_name, name);
      EXPECT_FALSE(entry.is_public) << name;
    } else {
      // Any other entry must live under "effect/"; substr(7) drops those seven characters, so
      // "effect/Array" adds "Array" to the set.
      ASSERT_TRUE(name.starts_with("effect/")) << "unexpected built-in " << name;
      effect_modules.insert(name.substr(7));
      EXPECT_EQ(entry.file_name, name + ".js");
      EXPECT_TRUE(entry.is_public) << name;
    }
    // Compares addresses, so find_builtin must return the table's own entry, not a copy.
    EXPECT_EQ(find_builtin(table, entry.name), &entry);
  }
  // Exact set equality: a public module that is missing or one that is extra both fail here.
  EXPECT_EQ(effect_modules, kEffectModules);
  EXPECT_GT(chunks, 0u);
  EXPECT_NE(find_builtin(table, "zod"), nullptr);
  // Lookups match the whole name exactly, so a lowercase name, the bare library name, a name with
  // ".js" and the empty string all find nothing.
  EXPECT_EQ(find_builtin(table, "effect/schema"), nullptr);
  EXPECT_EQ(find_builtin(table, "effect"), nullptr);
  EXPECT_EQ(find_builtin(table, "effect/Schema.js"), nullptr);
  EXPECT_EQ(find_builtin(table, ""), nullptr);
}

TEST(BuiltinTable, GeneratedModulesSayWhereTheyComeFrom) {
  for (const BuiltinModule& entry : builtin_modules()) {
    if (kOwnModules.contains(std::string(entry.name))) continue;
    // Every generated entry is zod or comes from effect, and each header names its library,
    // version and licence.
    std::string_view library = entry.name == "zod" ? "zod 4.6.5" : "effect 4.0.0";
    std::string first =
        "// Generated by scripts/plugin-builtins/build from " + std::string(library) + " (licence: MIT).\n";
    std::string second = "// Not edited by hand: change the pinned version or the script and build again.\n";
    EXPECT_TRUE(entry.source.starts_with(first + second)) << entry.name;
    // Compiled straight from the embedded bytes, which the engine wants NUL-terminated.
    EXPECT_EQ(entry.source.data()[entry.source.size()], '\0') << entry.name;
  }
}

// The build compiles every module into bytecode, which the loader reads instead of the source.
TEST(BuiltinTable, EveryModuleHasItsBytecode) {
  // An empty bytecode blob would mean the loader has nothing to read for that module.
  for (const BuiltinModule& entry : builtin_modules()) EXPECT_FALSE(entry.bytecode.empty()) << entry.name;
}

// The engine loads a module's imports while compiling it; here each import is an empty
// stand-in, so every module is compiled on its own.
JSModuleDef* empty_module(JSContext* context, const char* name, void*) {
  // The init callback adds no exports and returns 0 for success, so any import name resolves to a
  // module that loads without error.
  return JS_NewCModule(context, name, [](JSContext*, JSModuleDef*) { return 0; });
}

TEST(BuiltinTable, EveryModuleCompilesAsAModule) {
  // A raw runtime, without the project's Engine or its meters, so each module's compilation is
  // tested by itself.
  JSRuntime* runtime = JS_NewRuntime();
  // A null normalize function leaves module names as the engine resolves them; the loader receives
  // no opaque pointer.
  JS_SetModuleLoaderFunc(runtime, nullptr, empty_module, nullptr);
  JSContext* context = JS_NewContext(runtime);
  for (const BuiltinModule& entry : builtin_modules()) {
    std::string erased;
    std::string_view source = entry.source;
    // TypeScript sources are turned into JavaScript first. erased owns the text and outlives the
    // loop body's use of source, which only views it.
    if (is_typescript_module(entry.file_name)) {
      auto result = erase_typescript(entry.file_name, entry.source);
      ASSERT_TRUE(result) << result.error();
      erased = std::move(*result);
      source = erased;
    }
    std::string name(entry.name);
    JSValue compiled =
        JS_Eval(context, source.data(), source.size(), name.c_str(), JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
    // On failure the exception is taken, printed and freed. ADD_FAILURE does not return, so every
    // module that fails to compile gets listed in one run.
    if (JS_IsException(compiled)) {
      JSValue error = JS_GetException(context);
      const char* text = JS_ToCString(context, error);
      ADD_FAILURE() << name << ": " << (text ? text : "?");
      JS_FreeCString(context, text);
      JS_FreeValue(context, error);
    }
    // Every path reaches this free, whether compiled holds the module or the exception marker.
    JS_FreeValue(context, compiled);
  }
  // The context is freed before the runtime that owns it.
  JS_FreeContext(context);
  JS_FreeRuntime(runtime);
}

// Linking and evaluating every public module in one runtime reaches every chunk through the
// relative imports the bundler wrote.
TEST(BuiltinTable, EveryPublicModuleEvaluates) {
  testing::Engine engine;
  std::string imports;
  for (const BuiltinModule& entry : builtin_modules()) {
    // Chunks are not public and are left out; they must be reached through the relative imports
    // inside the public modules.
    if (!entry.is_public || kOwnModules.contains(std::string(entry.name))) continue;
    // The alias number is the length of imports so far, which grows with each line, so every alias
    // differs: the first is m0, the second m followed by the length of the first line.
    imports += "import * as m" + std::to_string(imports.size()) + " from '" + std::string(entry.name) + "';\n";
  }
  imports += "globalThis.done = true;\n";
  auto run = engine.run_module("all.js?v=1", imports);
  ASSERT_TRUE(run) << run.error();
  // done is set only after every import has linked and evaluated, so "true" means each public
  // module and the chunks it reached ran without error.
  EXPECT_EQ(engine.evaluate("done"), "true");
}

}  // namespace
}  // namespace quorvalent::runtime
