// Compiling the embedded JavaScript into bytecode at build time: what the build tool writes, and
// how it stops the build when something does not compile.
#include "runtime/bytecode/compiler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.hpp"

namespace quorvalent::runtime::bytecode {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// compile() returns a result that is false on failure and holds the engine's message. Each case
// must start with "SyntaxError: " and name its module and line, as "name:line", in the stack
// frame.
TEST(BytecodeCompiler, GivesTheEnginesErrorForCodeThatDoesNotCompile) {
  struct Case {
    CodeKind kind;
    const char* name;
    const char* source;
    const char* where;  // the stack frame naming the line
  };
  const Case cases[] = {
      {CodeKind::module, "effect/Broken", "export const fine = 1;\nexport const broken = ;\n", "effect/Broken:2"},
      {CodeKind::module, "quorvalent", "await import('x');\nexport default 1;\nreturn 2;\n", "quorvalent:3"},
      {CodeKind::script, "<code mode glue>", "(function () {\n  'use strict';\n  with (x) {}\n})",
       "<code mode glue>:3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto compiled = compile(c.kind, c.name, c.source);
    ASSERT_FALSE(compiled);
    EXPECT_THAT(compiled.error(), StartsWith("SyntaxError: "));
    EXPECT_THAT(compiled.error(), HasSubstr(c.where));
  }
}

class BytecodeTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // Adding the process id keeps test processes that run at the same time out of each other's
    // folders.
    folder_ = std::filesystem::temp_directory_path() / ("js-bytecode-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
  }
  // Each test removes the whole folder, outputs included.
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string file(const std::string& name, const std::string& text) {
    auto path = folder_ / name;
    std::filesystem::create_directories(path.parent_path());
    // The temporary ofstream is flushed and closed at the end of this statement, so the file is
    // complete before its path is handed to the tool.
    std::ofstream(path) << text;
    return path.string();
  }

  std::filesystem::path folder_;
};

TEST_F(BytecodeTool, WritesTheBytecodeOfEachModuleItIsGiven) {
  // Each line of the list is a module name, a tab, a source path, a tab and an output path. The
  // out folder is never created here, so the tool must create it. The b.ts entry shows that
  // TypeScript sources go through the same list.
  const std::string list =
      file("list.txt", "lib/a\t" + file("a.js", "export const a = 1;") + "\t" + (folder_ / "out/a.bytecode").string() +
                           "\n" + "lib/b\t" + file("b.ts", "export const b: number = 2;") + "\t" +
                           (folder_ / "out/b.bytecode").string() + "\n");
  // Runs the program named by QPH_JS_BYTECODE in its "modules" mode as a child process and
  // collects its exit status and stderr.
  testing::Finished run = testing::run_program(QPH_JS_BYTECODE, {"modules", list});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_GT(std::filesystem::file_size(folder_ / "out/a.bytecode"), 0u);
  EXPECT_GT(std::filesystem::file_size(folder_ / "out/b.bytecode"), 0u);
}

// A module that does not compile stops the build, with the engine's error and where it is.
TEST_F(BytecodeTool, StopsTheBuildWithTheEnginesErrorWhenAModuleDoesNotCompile) {
  const std::string source = file("broken.js", "export const fine = 1;\nexport const = 2;\n");
  const std::string output = (folder_ / "broken.bytecode").string();
  // The "module" mode takes a module name, a source path and an output path.
  testing::Finished run = testing::run_program(QPH_JS_BYTECODE, {"module", "effect/Broken", source, output});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, StartsWith("js-bytecode: " + source + " does not compile as effect/Broken: SyntaxError: "));
  EXPECT_THAT(run.err, HasSubstr("effect/Broken:2"));
  // A failed compile leaves no output file behind, so a stale or partial bytecode file cannot
  // reach the build.
  EXPECT_FALSE(std::filesystem::exists(output));

  // This TypeScript error is reported with the file's path, line and column, not in the engine's
  // SyntaxError form.
  const std::string typescript = file("broken.ts", "enum Colour { Red }\n");
  run = testing::run_program(QPH_JS_BYTECODE, {"module", "quorvalent/broken", typescript, output});
  EXPECT_EQ(run.status, 1);
  EXPECT_THAT(run.err, HasSubstr("broken.ts:1:1: "));

  // Missing arguments exit with status 2 and the usage text. This keeps them apart from a compile
  // failure, which exits with 1.
  run = testing::run_program(QPH_JS_BYTECODE, {"module", "only-a-name"});
  EXPECT_EQ(run.status, 2);
  EXPECT_THAT(run.err, StartsWith("usage: js-bytecode"));
}

}  // namespace
}  // namespace quorvalent::runtime::bytecode
