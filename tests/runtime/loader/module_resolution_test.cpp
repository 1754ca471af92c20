/*
 * Table-driven tests of the pure resolution functions. join_module_path walks "." and ".."
 * segments under a named root and keeps the base's query. resolve_module maps a base name and a
 * specifier to a module name or an error, using the fixture built-in table and, in some tests, the
 * prelude's private modules. Each Case expects either a name or an error text. expect_cases
 * compares both through describe, so getting the wrong kind of result fails just like getting
 * wrong text. One test checks that no pairing of base and specifier yields a private prelude name.
 */
#include "runtime/loader/module_resolution.hpp"

#include <gtest/gtest.h>

#include <array>

#include "runtime/loader/fixture_builtins.hpp"

namespace quorvalent::runtime {
namespace {

using testing::kFixtureBuiltins;

// not_importable prefixes a backquote and the specifier: "lodash" gives "`lodash` is neither a
// file of the plugin ...".
constexpr const char* kNotImportable =
    "` is neither a file of the plugin nor a built-in module: a plugin imports the built-ins \"quorvalent\", "
    "\"quorvalent/effect\", \"quorvalent/services\", \"zod\" and \"effect/<Module>\", and its own files by a path "
    "that starts with ./ or ../";
// Expected refusal for the bare specifier "effect"; it names per-module imports to use instead.
constexpr const char* kBarrel =
    "the `effect` barrel is not built in, it would load every module: import the modules you use, as "
    "`effect/Effect`, `effect/Schema`, `effect/Stream`";

std::string not_importable(const std::string& specifier) { return "`" + specifier + kNotImportable; }

struct Case {
  // Name of the importing module: plugin files carry a "?v=" query, while built-in and prelude
  // names do not.
  const char* base;
  const char* specifier;
  std::string name;   // expected name, or empty when an error is expected
  std::string error;  // expected error text
};

// Prefixes "name " or "error ", so a success and a failure with the same text never compare equal.
std::string describe(const Result<std::string>& result) {
  return result ? "name " + *result : "error " + result.error();
}

// call is any callable taking a Case; each test's lambda forwards the case's base and specifier to
// the function under test. Error texts are compared in full.
void expect_cases(const std::vector<Case>& cases, auto call) {
  for (const Case& c : cases) {
    Result<std::string> result = call(c);
    // An empty error field selects the name expectation, so no case can expect an error with empty
    // text.
    std::string expected = c.error.empty() ? "name " + c.name : "error " + c.error;
    EXPECT_EQ(describe(result), expected) << "base " << c.base << ", specifier " << c.specifier;
  }
}

// Worked example: "src/main.ts?v=2" with "../b.json" takes the directory src, pops it with "..",
// and gives "b.json?v=2". A specifier's own query stays in its last segment, before the base's
// query ("a.ts?x?v=4"). Everything after the base's first "?" is kept ("?v=1?w"). Empty and "."
// segments vanish, and a trailing slash leaves "dir". Popping above the top is an error naming the
// third argument.
TEST(JoinModulePath, WalksSegmentsAndKeepsTheQuery) {
  expect_cases(
      {
          {"main.ts", "./util.ts", "util.ts", ""},
          {"src/main.ts?v=2", "./util.ts", "src/util.ts?v=2", ""},
          {"src/main.ts?v=2", "../b.json", "b.json?v=2", ""},
          {"src/deep/main.ts", "./../x/./y.js", "src/x/y.js", ""},
          {"src/main.ts", ".//a//b.js", "src/a/b.js", ""},
          {"main.ts?v=4", "./a.ts?x", "a.ts?x?v=4", ""},
          {"a/b.ts?v=1?w", "./c.ts", "a/c.ts?v=1?w", ""},
          {"main.ts", "./dir/", "dir", ""},
          {"main.ts", "../x.ts", "", "`../x.ts` leaves the root"},
          {"src/main.ts", "../../x.ts", "", "`../../x.ts` leaves the root"},
          {"src/main.ts", "./a/../../../x.ts", "", "`./a/../../../x.ts` leaves the root"},
      },
      [](const Case& c) { return join_module_path(c.base, c.specifier, "the root"); });
}

// From a plugin file, a relative specifier gets a suffixed name with no existence check and no
// extension added ("./util" becomes "util?v=1"). Only leaving the folder is an error here.
TEST(ResolveModule, RelativeImportsOfPluginFiles) {
  expect_cases(
      {
          {"main.ts?v=1", "./lib/a.ts", "lib/a.ts?v=1", ""},
          {"lib/a.ts?v=1", "../b.json", "b.json?v=1", ""},
          {"main.ts?v=4", "./a.ts?x", "a.ts?x?v=4", ""},
          // Not checked here: loading finds out that there is no such file.
          {"main.ts?v=1", "./missing.ts", "missing.ts?v=1", ""},
          {"main.ts?v=1", "./util", "util?v=1", ""},
          {"main.ts?v=2", "../x.ts", "", "`../x.ts` leaves the plugin folder"},
      },
      [](const Case& c) { return resolve_module(kFixtureBuiltins, c.base, c.specifier); });
}

// The prelude's private modules, ordered by name.
constexpr std::array<BuiltinModule, 3> kPreludeModules{{
    {"quorvalent/prelude/chunks/chunk-A.js", "chunks/chunk-A.js", "export const a = 1;", false},
    {"quorvalent/prelude/features/tools.js", "features/tools.js", "export default {};", false},
    {"quorvalent/prelude/features/tools/schema.js", "features/tools/schema.js", "export {};", false},
}};

// "quorvalent" serves as the base for the prelude's index, so its directory is quorvalent/prelude.
// A result must match a listed private module exactly, .js included; anything else inside the name
// space gets "has no", even a built-in file reached by "../../effect/Effect.js". "../../../x.js"
// climbs past quorvalent/prelude, quorvalent and the top, so it leaves the prelude.
// quorvalent/prelude/load/tools is not listed but still works as a base.
TEST(ResolveModule, RelativeImportsOfThePreludeStayAmongItsModules) {
  expect_cases(
      {
          // "quorvalent" stands where quorvalent/prelude/index.js would.
          {"quorvalent", "./chunks/chunk-A.js", "quorvalent/prelude/chunks/chunk-A.js", ""},
          {"quorvalent", "./features/tools.js", "quorvalent/prelude/features/tools.js", ""},
          {"quorvalent/prelude/features/tools.js", "../chunks/chunk-A.js", "quorvalent/prelude/chunks/chunk-A.js", ""},
          {"quorvalent/prelude/features/tools.js", "./tools/schema.js", "quorvalent/prelude/features/tools/schema.js",
           ""},
          {"quorvalent/prelude/load/tools", "../features/tools.js", "quorvalent/prelude/features/tools.js", ""},
          {"quorvalent", "./chunks/chunk-B.js", "", "the prelude module quorvalent has no `./chunks/chunk-B.js`"},
          {"quorvalent", "./features/tools", "", "the prelude module quorvalent has no `./features/tools`"},
          {"quorvalent", "./x.js", "", "the prelude module quorvalent has no `./x.js`"},
          {"quorvalent", "../../effect/Effect.js", "", "the prelude module quorvalent has no `../../effect/Effect.js`"},
          {"quorvalent", "../../../x.js", "", "`../../../x.js` leaves the prelude"},
          {"quorvalent/prelude/load/tools", "../../services.ts", "",
           "the prelude module quorvalent/prelude/load/tools has no `../../services.ts`"},
          // Bare names from the prelude are what they are from anywhere.
          {"quorvalent/prelude/features/tools.js", "zod", "zod", ""},
      },
      [](const Case& c) { return resolve_module(kFixtureBuiltins, c.base, c.specifier, kPreludeModules); });
}

// Whatever a plugin writes, from its files or from code it evaluates at run time (whose base
// names no file), it never names one of the prelude's private modules.
TEST(ResolveModule, NoPluginImportReachesThePreludesPrivateModules) {
  // Bases cover plugin files at two depths, a suffixed name shaped like the prelude index, the
  // names of run-time code that has no file, the empty string, and two built-in modules.
  const char* bases[] = {
      "main.ts?v=1", "src/deep/main.ts?v=2", "quorvalent/prelude/index.js?v=1", "<input>", "<eval>", "<anonymous>", "",
      "zod",         "effect/Stream"};
  const char* specifiers[] = {"quorvalent/prelude/chunks/chunk-A.js",
                              "quorvalent/prelude/features/tools.js",
                              "./quorvalent/prelude/chunks/chunk-A.js",
                              "./quorvalent/prelude/features/tools.js",
                              "../quorvalent/prelude/features/tools.js",
                              "./x/../quorvalent/prelude/features/tools.js",
                              "../../quorvalent/prelude/chunks/chunk-A.js",
                              "./quorvalent/prelude/features/tools/schema.js",
                              "./quorvalent/prelude/index.js"};
  for (const char* base : bases) {
    for (const char* specifier : specifiers) {
      auto resolved = resolve_module(kFixtureBuiltins, base, specifier, kPreludeModules);
      // Refusals pass. A successful resolution must avoid every prelude name and must carry a "?"
      // query, so it is treated as a plugin file.
      if (!resolved) continue;
      EXPECT_FALSE(is_prelude_module(*resolved)) << base << " + " << specifier << " gives " << *resolved;
      EXPECT_NE(resolved->find('?'), std::string::npos) << base << " + " << specifier << " gives " << *resolved;
    }
  }
  // Code evaluated at run time still reaches the prelude itself by a relative path, as before.
  EXPECT_EQ(describe(resolve_module(kFixtureBuiltins, "<input>", "./quorvalent", kPreludeModules)), "name quorvalent");
}

// From a built-in, a relative path is matched against the table's file column: "./Effect.js" from
// effect/Stream meets file effect/Effect.js and yields the name effect/Effect. The extension may
// be omitted ("./Effect"), but case must match ("./schema.js" fails). Chunks that are refused by
// bare name are reachable this way. Climbing above the top gives "leaves the built-in modules".
TEST(ResolveModule, RelativeImportsOfBuiltinModules) {
  expect_cases(
      {
          {"effect/Stream", "./Effect.js", "effect/Effect", ""},
          {"effect/Schema", "./Effect", "effect/Effect", ""},
          {"effect/Effect", "./chunk-24JE6KW5.js", "effect/chunk-24JE6KW5.js", ""},
          {"effect/chunk-24JE6KW5.js", "./Schema.js", "effect/Schema", ""},
          {"quorvalent/effect/testing", "../effect.ts", "quorvalent/effect", ""},
          {"effect/Stream", "./Missing.js", "", "the built-in module effect/Stream has no `./Missing.js`"},
          {"effect/Stream", "./schema.js", "", "the built-in module effect/Stream has no `./schema.js`"},
          {"effect/Stream", "../../x.js", "", "`../../x.js` leaves the built-in modules"},
          {"zod", "../x.js", "", "`../x.js` leaves the built-in modules"},
      },
      [](const Case& c) { return resolve_module(kFixtureBuiltins, c.base, c.specifier); });
}

// Bare names must match a table name exactly, case included; "quorvalent" resolves even though the
// fixture table lacks it. "kestrelvane", "kestrelvane/services" and "kestrelvane/effect" map to
// their quorvalent names, yet "kestrelvane/effect/testing" and "kestrelvane/" are refused. Chunks
// and file forms such as "effect/Schema.js" are refused. Any specifier not starting with "./" or
// "../" is bare, including ".", "..", "/abs/main.ts", ".hidden.js" and "".
TEST(ResolveModule, BareNamesAliasesAndRefusals) {
  expect_cases(
      {
          {"main.ts?v=1", "quorvalent", "quorvalent", ""},
          {"main.ts?v=1", "kestrelvane", "quorvalent", ""},
          {"main.ts?v=1", "kestrelvane/services", "quorvalent/services", ""},
          {"main.ts?v=1", "quorvalent/services", "quorvalent/services", ""},
          {"main.ts?v=1", "kestrelvane/effect", "quorvalent/effect", ""},
          {"main.ts?v=1", "quorvalent/effect/testing", "quorvalent/effect/testing", ""},
          {"quorvalent/effect/testing", "kestrelvane/effect", "quorvalent/effect", ""},
          {"main.ts?v=1", "zod", "zod", ""},
          {"main.ts?v=1", "effect/Schema", "effect/Schema", ""},
          {"effect/Stream", "effect/Effect", "effect/Effect", ""},
          {"main.ts?v=1", "effect", "", kBarrel},
          {"main.ts?v=1", "kestrelvane/effect/testing", "", not_importable("kestrelvane/effect/testing")},
          {"main.ts?v=1", "effect/chunk-24JE6KW5.js", "", not_importable("effect/chunk-24JE6KW5.js")},
          {"main.ts?v=1", "effect/schema", "", not_importable("effect/schema")},
          {"main.ts?v=1", "effect/Schema.js", "", not_importable("effect/Schema.js")},
          {"main.ts?v=1", "Kestrelvane", "", not_importable("Kestrelvane")},
          {"main.ts?v=1", "kestrelvane/", "", not_importable("kestrelvane/")},
          {"main.ts?v=1", "lodash", "", not_importable("lodash")},
          {"main.ts?v=1", "util.ts", "", not_importable("util.ts")},
          {"main.ts?v=1", ".", "", not_importable(".")},
          {"main.ts?v=1", "..", "", not_importable("..")},
          {"main.ts?v=1", "/abs/main.ts", "", not_importable("/abs/main.ts")},
          {"main.ts?v=1", ".hidden.js", "", not_importable(".hidden.js")},
          {"main.ts?v=1", "", "", not_importable("")},
      },
      [](const Case& c) { return resolve_module(kFixtureBuiltins, c.base, c.specifier); });
}

}  // namespace
}  // namespace quorvalent::runtime
