/*
 * Tests the functions that turn a module name into JavaScript source. plugin_module_source looks a
 * file up by the text before the first "?". It refuses declaration files and any extension other
 * than .js, .mjs, .ts, .mts and .json, and serves JSON through json_module_source, which writes
 * the parsed value back compactly as an "export default" statement or reports the line and column
 * of a parse error. is_typescript_module picks out .ts and .mts names that are not declarations.
 */
#include "runtime/loader/module_sources.hpp"

#include <gtest/gtest.h>

namespace quorvalent::runtime {
namespace {

// Prefixes "source " or "error ", so a file whose text equals an error message still fails the
// comparison.
std::string describe(const Result<std::string>& result) {
  return result ? "source " + *result : "error " + result.error();
}

// Names are looked up as given, without normalising "./". A present file with the wrong extension
// is refused by extension: "Main.JS" fails, since the check is case-sensitive. An absent one gets
// "no file", as "lib/util" and "missing.ts" do.
TEST(PluginModuleSource, ServesFilesByPathAndExtension) {
  const PluginFiles files{
      {"main.js", "export const a = 1;"},
      {"lib/util.mjs", "export default 2;"},
      {"data/names.json", "{\"b\": 1, \"a\": [true, null]}"},
      {"notes.txt", "hello"},
      {"Main.JS", "export {}"},
      {"style.css", "a{}"},
      {"noext", "x"},
      {"types.d.ts", "export type A = 1;"},
      {"a.ts", "export const a = 1;"},
  };
  struct Case {
    const char* name;
    std::string expected;
  };
  const Case cases[] = {
      {"main.js", "source export const a = 1;"},
      {"main.js?v=3", "source export const a = 1;"},
      {"lib/util.mjs?v=1", "source export default 2;"},
      // Only the text before the first "?" is the path.
      {"main.js?x?v=4", "source export const a = 1;"},
      {"data/names.json?v=2", "source export default {\"b\":1,\"a\":[true,null]};"},
      {"missing.ts?v=1", "error the plugin has no file missing.ts"},
      {"lib/util?v=1", "error the plugin has no file lib/util"},
      {"./main.js", "error the plugin has no file ./main.js"},
      {"notes.txt?v=1", "error notes.txt cannot be imported: only .js, .mjs, .ts, .mts and .json files can"},
      {"Main.JS", "error Main.JS cannot be imported: only .js, .mjs, .ts, .mts and .json files can"},
      {"noext", "error noext cannot be imported: only .js, .mjs, .ts, .mts and .json files can"},
      // Declaration files are refused before the file table is looked at.
      {"types.d.ts?v=1",
       "error types.d.ts is a declaration file: it has types and no code, so it is imported with `import type`"},
      {"nowhere/types.d.mts",
       "error nowhere/types.d.mts is a declaration file: it has types and no code, so it is imported with `import "
       "type`"},
  };
  for (const Case& c : cases) EXPECT_EQ(describe(plugin_module_source(files, c.name)), c.expected) << c.name;
}

TEST(JsonModuleSource, WritesTheValueBackCompactInFileOrder) {
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"{\"zeta\": 1, \"alpha\": 2, \"mid\": 3}", "export default {\"zeta\":1,\"alpha\":2,\"mid\":3};"},
      {" {\n  \"a\" : { \"c\" : [ 1 , { \"e\" : \"f\" , \"d\" : [ ] } ] , \"b\" : { } }\n}\n",
       "export default {\"a\":{\"c\":[1,{\"e\":\"f\",\"d\":[]}],\"b\":{}}};"},
      {"[1, -2, 3.5, true, false, null, \"x\"]", "export default [1,-2,3.5,true,false,null,\"x\"];"},
      {"\"just a string\"", "export default \"just a string\";"},
      {"42", "export default 42;"},
      {"null", "export default null;"},
      // Strings and numbers keep the text they were written with: the module's value is the same.
      {"{\"name\": \"caf\\u00e9 \\ud83d\\ude00 ünï\"}", "export default {\"name\":\"caf\\u00e9 \\ud83d\\ude00 ünï\"};"},
      {"[1.0, 1e2, -0, 2.5E-3]", "export default [1.0,1e2,-0,2.5E-3];"},
      {"{\"s\": \" spaced  out \\t \"}", "export default {\"s\":\" spaced  out \\t \"};"},
      {"{\"q\": \"a\\\"b\\\\c\\nd\\te\"}", "export default {\"q\":\"a\\\"b\\\\c\\nd\\te\"};"},
      {"{\"\": \"empty key\"}", "export default {\"\":\"empty key\"};"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(describe(json_module_source("data.json", c.text)), std::string("source ") + c.expected) << c.text;
  }
}

// The place is the 1-based line and column of the first offending character. "[1, 2,]" fails at
// column 7, the "]" after the trailing comma. Text after a complete value is rejected too: "[1]
// [2]" fails at column 5.
TEST(JsonModuleSource, RefusesBadJsonWithThePathAndThePlace) {
  struct Case {
    const char* text;
    const char* place;
  };
  const Case cases[] = {
      {"{\n  \"a\": 1,\n}", " at line 3 column 1"}, {"[1, 2,]", " at line 1 column 7"},
      {"{'a': 1}", " at line 1 column 2"},          {"{\"a\": 1} x", " at line 1 column 10"},
      {"[1] [2]", " at line 1 column 5"},           {"NaN", " at line 1 column 1"},
  };
  for (const Case& c : cases) {
    Result<std::string> result = json_module_source("data/bad.json", c.text);
    ASSERT_FALSE(result) << c.text;
    EXPECT_TRUE(result.error().starts_with("data/bad.json is not valid JSON: ")) << result.error();
    EXPECT_TRUE(result.error().ends_with(c.place)) << result.error();
  }
  // Empty or cut-short text fails as well; only the message's prefix is checked here, not the
  // place.
  for (const char* text : {"", "{", "tru"}) {
    Result<std::string> result = json_module_source("data/bad.json", text);
    ASSERT_FALSE(result) << text;
    EXPECT_TRUE(result.error().starts_with("data/bad.json is not valid JSON: ")) << result.error();
  }
}

// Only the lowercase suffixes count: ".d.ts" and ".d.mts" are excluded, and "a.TS" is not taken.
TEST(IsTypescriptModule, TakesTsAndMtsButNotDeclarations) {
  EXPECT_TRUE(is_typescript_module("quorvalent/services.ts"));
  EXPECT_TRUE(is_typescript_module("a.mts"));
  EXPECT_FALSE(is_typescript_module("a.d.ts"));
  EXPECT_FALSE(is_typescript_module("a.d.mts"));
  EXPECT_FALSE(is_typescript_module("zod.js"));
  EXPECT_FALSE(is_typescript_module("a.TS"));
}

}  // namespace
}  // namespace quorvalent::runtime
