// The program reads its prelude from the bytecode the build compiled from the bundle. Read that
// way the prelude must behave exactly as the bundle compiled at start does: the same messages,
// the same error texts, and stack traces whose lines and columns point into the bundle.
#include "prelude/prelude_bytecode.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "prelude/prelude_source.hpp"
#include "runtime/plugin_runtime.hpp"
#include "support/demo_spec.hpp"

namespace quorvalent::prelude {
namespace {

using runtime::PreludeCode;
using ::testing::HasSubstr;

struct Outcome {
  std::string load_error;         // empty when the load succeeded
  std::vector<std::string> sent;  // everything the runtime sent, in order
  bool operator==(const Outcome&) const = default;
};

PreludeCode from_bytecode() { return prelude_from_bytecode(); }
PreludeCode from_source() { return prelude_from_source(); }

Outcome run_plugin(PreludeCode prelude, const std::string& main_js) {
  Outcome outcome;
  auto made = runtime::PluginRuntime::create(
      "demo", [&outcome](std::string text) { outcome.sent.push_back(std::move(text)); }, std::move(prelude));
  if (!made) {
    outcome.load_error = "the runtime did not start: " + made.error();
    return outcome;
  }
  if (auto loaded = (*made)->load(quorvalent::test_support::demo_spec({{"main.js", main_js}})); !loaded) {
    outcome.load_error = loaded.error();
  }
  return outcome;
}

struct Case {
  const char* what;
  const char* main_js;
};

// Each case makes the prelude's own code show up in a stack trace.
const Case kCases[] = {
    {"an error the prelude throws", R"(
export function activate() {
  try { new TextDecoder("latin1"); } catch (error) { console.error(error.stack); }
})"},
    {"an error of the plugin thrown through the prelude's activate", R"(
export function activate() { throw new TypeError("the plugin cannot start"); })"},
    {"a render function that throws, called by the prelude", R"(
export function activate(api) {
  api.slot("main", () => { throw new Error("the view cannot draw"); });
})"},
};

TEST(PreludeBytecode, BehavesAsTheBundleItWasCompiledFrom) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Outcome read = run_plugin(from_bytecode(), c.main_js);
    Outcome compiled = run_plugin(from_source(), c.main_js);
    EXPECT_EQ(read, compiled);
    std::string everything = read.load_error;
    for (const std::string& text : read.sent) everything += text;
    EXPECT_THAT(everything, HasSubstr("(quorvalent:"));
  }
}

// The frame names the bundle's line and column of the code that threw.
TEST(PreludeBytecode, StackTracesPointIntoTheBundle) {
  Outcome read = run_plugin(from_bytecode(), kCases[0].main_js);
  ASSERT_EQ(read.load_error, "");
  std::string logs;
  for (const std::string& text : read.sent) logs += text;
  std::smatch frame;
  ASSERT_TRUE(std::regex_search(logs, frame, std::regex(R"(\(quorvalent:(\d+):(\d+)\))"))) << logs;
  const std::size_t line = std::stoul(frame[1]);
  const std::size_t column = std::stoul(frame[2]);

  // The engine places the frame inside the expression that made the error.
  std::string_view bundle = prelude_source();
  std::size_t offset = 0;
  for (std::size_t n = 1; n < line; ++n) offset = bundle.find('\n', offset) + 1;
  offset += column - 1;
  const std::size_t statement = bundle.find("throw new RangeError(`the encoding ${label} is not supported");
  ASSERT_NE(statement, std::string_view::npos);
  const std::size_t statement_end = bundle.find("`)", statement);
  EXPECT_GE(offset, statement) << "line " << line << " column " << column;
  EXPECT_LE(offset, statement_end) << "line " << line << " column " << column;
}

}  // namespace
}  // namespace quorvalent::prelude
