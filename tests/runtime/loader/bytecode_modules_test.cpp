// Built-in modules read from bytecode the build compiled must behave as their sources compiled
// on import: the same values, the same errors and stack traces (names, lines and columns), the
// same failures of their imports, and a failure to read one (out of memory) reported the way a
// failure to compile it is.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quickjs.h"
#include "runtime/bytecode/compiler.hpp"
#include "runtime/engine/memory_meter.hpp"
#include "runtime/loader/engine_fixture.hpp"
#include "runtime/loader/module_sources.hpp"

namespace quorvalent::runtime {
namespace {

using testing::Engine;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Ordered by name. "lib/typed" is TypeScript, whose types the loader erases.
const std::vector<BuiltinModule> kSources{
    {"lib/a", "lib/a.js", "import { b } from './b.js';\nexport const a = () => 'a' + b();\n", true},
    {"lib/b", "lib/b.js", "import { a } from './a.js';\nexport const b = () => 'b';\nexport const viaA = () => a();\n",
     false},
    {"lib/broken", "lib/broken.js", "import { gone } from './missing.js';\nexport const broken = gone;\n", true},
    {"lib/fails", "lib/fails.js",
     "export function fails(what) {\n  const text = 'lib/fails: ' + what;\n  throw new TypeError(text);\n}\n", true},
    {"lib/throws", "lib/throws.js", "export const before = 1;\n\nthrow new RangeError('lib/throws cannot start');\n",
     true},
    {"lib/typed", "lib/typed.ts",
     "export function typed(n: number): number {\n  if (n < 0) throw new TypeError(`negative: ${n}`);\n  return "
     "n;\n}\n",
     true},
};

// The same table with each module's bytecode, compiled as the build compiles it.
class BytecodeTable {
 public:
  BytecodeTable() {
    for (const BuiltinModule& entry : kSources) {
      std::string source(entry.source);
      if (is_typescript_module(entry.file_name)) source = erase_typescript(entry.file_name, entry.source).value();
      auto compiled = bytecode::compile(bytecode::CodeKind::module, entry.name, source);
      if (!compiled) throw std::runtime_error(compiled.error());
      bytecode_.push_back(std::move(*compiled));
    }
    for (std::size_t i = 0; i < kSources.size(); ++i) {
      BuiltinModule entry = kSources[i];
      entry.bytecode = bytecode_[i];
      table_.push_back(entry);
    }
  }
  std::span<const BuiltinModule> table() const { return table_; }

 private:
  std::vector<std::vector<std::uint8_t>> bytecode_;
  std::vector<BuiltinModule> table_;
};

// What a program importing built-ins ends with: `result`, or the import's error.
std::string outcome(std::span<const BuiltinModule> table, const std::string& program) {
  Engine engine(table);
  auto run = engine.run_module("main.js?v=1", program);
  if (!run) return "the import failed: " + run.error();
  return engine.evaluate("result");
}

struct Case {
  const char* what;
  const char* program;
  const char* expected_start;
  const char* expected_frame;  // a frame of the stack, with its line
};

const Case kCases[] = {
    {"a module that throws while it is evaluated",
     "try { await import('lib/throws'); } catch (e) { globalThis.result = e + '\\n' + e.stack; }",
     "RangeError: lib/throws cannot start", "(lib/throws:3:"},
    {"a function of a module that throws when called",
     "import { fails } from 'lib/fails';\n"
     "try { fails('now'); } catch (e) { globalThis.result = e + '\\n' + e.stack; }",
     "TypeError: lib/fails: now", "at fails (lib/fails:3:"},
    {"TypeScript, erased before it was compiled",
     "import { typed } from 'lib/typed';\n"
     "try { typed(-2); } catch (e) { globalThis.result = typed(3) + ' ' + e + '\\n' + e.stack; }",
     "3 TypeError: negative: -2", "at typed (lib/typed:2:"},
    {"modules that import each other by relative paths",
     "import { a } from 'lib/a';\nimport('lib/a').then((m) => { globalThis.result = a() + ' ' + (m.a === a); });",
     "ab true", ""},
    {"a module whose import cannot be resolved, imported twice",
     "const failed = (e) => String(e);\n"
     "const first = await import('lib/broken').catch(failed);\n"
     "const second = await import('lib/broken').catch(failed);\n"
     "globalThis.result = first + '\\n' + second;",
     "ReferenceError: Error resolving module './missing.js' from 'lib/broken': the built-in module lib/broken has no "
     "`./missing.js`\nReferenceError: Error resolving module './missing.js' from 'lib/broken'",
     ""},
    {"a static import of that module", "import { broken } from 'lib/broken';\nglobalThis.result = broken;",
     "the import failed: ReferenceError: Error resolving module './missing.js' from 'lib/broken'", ""},
};

TEST(BytecodeModules, BehaveAsTheirSourcesCompiledOnImport) {
  const BytecodeTable bytecode;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string read = outcome(bytecode.table(), c.program);
    EXPECT_EQ(read, outcome(kSources, c.program));
    EXPECT_THAT(read, StartsWith(c.expected_start));
    EXPECT_THAT(read, HasSubstr(c.expected_frame));
  }
}

// Reading zod and an effect module (which reads its chunks while it is read) under a memory limit
// that runs out somewhere along the way, on the meter plugin runtimes use: the import fails and
// the meter is exceeded, which stops a plugin as running out while compiling did; or, with room
// enough, it succeeds. Nothing crashes and the engine frees cleanly (the sanitizer build checks).
TEST(BytecodeModules, ReadingPastTheMemoryLimitFailsTheImportAndExceedsTheMeter) {
  for (const char* name : {"zod", "effect/Schema"}) {
    SCOPED_TRACE(name);
    const std::string program = std::string("import * as m from '") + name + "'; globalThis.result = typeof m;";
    std::uint64_t needed = 0;
    {
      engine::MemoryMeter meter;
      Engine engine(meter);
      const std::uint64_t before = meter.in_use();
      ASSERT_TRUE(engine.run_module("main.js?v=1", program));
      needed = meter.in_use() - before;
    }
    constexpr std::uint64_t kSteps = 24;
    for (std::uint64_t step = 0; step <= kSteps; ++step) {
      engine::MemoryMeter meter;
      Engine engine(meter);
      // The last step leaves room for more than the import needs, since it allocates more than it keeps.
      meter.set_limit(meter.in_use() + needed * step / kSteps + (step == kSteps ? needed : 0));
      auto run = engine.run_module("main.js?v=1", program);
      if (step == kSteps) {
        ASSERT_TRUE(run) << run.error();
        EXPECT_EQ(engine.evaluate("result"), "object");
      } else {
        EXPECT_FALSE(run) << "step " << step;
      }
      EXPECT_EQ(meter.exceeded(), step < kSteps) << "step " << step;
    }
  }
}

}  // namespace
}  // namespace quorvalent::runtime
