/*
 * Tests erase_types, which turns TypeScript into JavaScript by blanking type syntax with spaces so
 * that line breaks and columns stay in place, and describe_erase_failure, which frames one fault
 * as "file:line:column: message". Parameterized tables cover plain erasure, cases where a small
 * token change is needed to keep meaning, and refusals with their offset and unsupported flag.
 * Separate tests cover deep nesting and line-break handling. A fixture runs the
 * QPH_TS_ERASE_BINARY tool with run_program inside a temporary folder created for each test.
 */
#include "typescript/type_eraser.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/child_process.hpp"

namespace quorvalent::typescript {
namespace {

// A table row's name as a test name: "type alias" becomes type_alias.
const auto case_name = [](const auto& info) {
  // gtest accepts only letters, digits and underscores in parameter names, so every other
  // character becomes '_'; "non-null" becomes non_null.
  std::string name = info.param.name;
  for (auto& ch : name) {
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  }
  return name;
};

// A name, the TypeScript input and the exact JavaScript expected, compared byte for byte.
struct ErasureCase {
  const char* name;
  const char* typescript;
  const char* javascript;
};

// Each form of type syntax, erased to spaces in place.
const ErasureCase kErasures[] = {
    {"variable annotation", "let x: number = 1;", "let x         = 1;"},
    {"definite assignment", "let x!: number;", "let x         ;"},
    {"parameters and return type", "function f(a: string, b?: number): void {}",
     "function f(a        , b         )       {}"},
    {"this parameter", "function f(this: Window, a) {}", "function f(              a) {}"},
    {"type parameters", "function f<const T, in out U extends T = T>(a: T) {}",
     "function f                                 (a   ) {}"},
    {"interface", "interface A { x: number }\nlet a = 1;", "                         \nlet a = 1;"},
    {"type alias", "type A<T> = T | null;\nlet a = 1;", "                     \nlet a = 1;"},
    {"call type arguments", "f<string>(x);", "f        (x);"},
    {"new type arguments", "new Map<string, number>();", "new Map                ();"},
    {"tagged template type arguments", "tag<T>`a${b}`;", "tag   `a${b}`;"},
    {"instantiation expression", "const g = f<string>;", "const g = f        ;"},
    {"optional call type arguments", "a?.<T>(b);", "a?.   (b);"},
    {"as and satisfies", "const a = (b as any) satisfies C;", "const a = (b       )            ;"},
    {"as const", "const a = [1] as const;", "const a = [1]         ;"},
    {"non-null", "a!.b!();", "a .b ();"},
    {"class members",
     "class A<T> extends B<T> implements C, D {\n"
     "  private readonly x?: number = 1;\n"
     "  declare y: string;\n"
     "  abstract z(): void;\n"
     "  [key: string]: unknown;\n"
     "  static override m<U>(u: U): U { return u; }\n"
     "  accessor w = 1;\n"
     "}",
     "class A    extends B                    {\n"
     "                   x          = 1;\n"
     "                    \n"
     "                     \n"
     "                         \n"
     "  static          m   (u   )    { return u; }\n"
     "  accessor w = 1;\n"
     "}"},
    {"abstract class", "export abstract class A {}", "export          class A {}"},
    {"overloads", "function f(a: string): void;\nfunction f(a) {}", "                            \nfunction f(a) {}"},
    {"declare statements",
     "declare const a: number;\ndeclare function f(): void;\ndeclare class C {}\ndeclare enum E { A }\n"
     "declare namespace N { const x: number; }\ndeclare module \"m\" {}\ndeclare global { interface W {} }\nlet z;",
     "                        \n                           \n                  \n                    \n"
     "                                        \n                     \n                                 \nlet z;"},
    {"type-only imports and exports",
     "import type { A } from \"a\";\nimport { type B, C } from \"b\";\nexport type { D };\nexport { type E, F };",
     "                           \nimport {         C } from \"b\";\n                  \nexport {         F };"},
    {"type-only namespace", "namespace N { export type X = 1; }\nlet a;", "                                  \nlet a;"},
    {"unique symbol", "declare const s: unique symbol;", "                               "},
    {"type predicates", "function f(x): x is string { return true; }\nfunction g(x): asserts x {}",
     "function f(x)              { return true; }\nfunction g(x)            {}"},
    {"generic arrow", "const f = <T,>(a: T): T => a;", "const f =     (a   )    => a;"},
    {"async generic arrow", "const f = async <T>(a: T) => a;", "const f = async    (a   ) => a;"},
    {"object literal method", "const o = { m<T>(a: T): void {} };", "const o = { m   (a   )       {} };"},
    {"catch binding", "try {} catch (e: unknown) {}", "try {} catch (e         ) {}"},
    {"multi-line type keeps lines", "let x: {\n  a: 1;\n} = { a: 1 };", "let x   \n       \n  = { a: 1 };"},
    {"regular expression and division", "let r = /<T>/g, d = a / b;", "let r = /<T>/g, d = a / b;"},
    {"comparison is not type arguments", "if (a < b && c > d) {}", "if (a < b && c > d) {}"},
    {"nested templates", "let t = `a${`b${c as any}`}`;", "let t = `a${`b${c       }`}`;"},
    {"unicode keeps columns", "let é: \"ü\" = 1;", "let é      = 1;"},
};

// The fixture carries no state; it only binds the ErasureCase table to TEST_P.
class Erasure : public ::testing::TestWithParam<ErasureCase> {};

TEST_P(Erasure, ErasesTypeSyntaxInPlace) {
  const auto& c = GetParam();
  const auto output = erase_types("main.ts", c.typescript);
  // gtest streams the message only when the assertion fails, so front() runs only when there is a
  // fault to read.
  ASSERT_TRUE(output.faults.empty()) << output.faults.front().message;
  EXPECT_EQ(output.javascript, c.javascript);
}

// Each row becomes one test named Forms/Erasure.ErasesTypeSyntaxInPlace/ followed by its
// case_name.
INSTANTIATE_TEST_SUITE_P(Forms, Erasure, ::testing::ValuesIn(kErasures), case_name);

// Where blanking alone would change the meaning, the smallest position-keeping change is made.
const ErasureCase kMeaningKept[] = {
    {"statement after a line without a semicolon", "let a = b\ntype T = 1\n(c)", "let a = b\n;         \n(c)"},
    {"assertion ending a statement", "x = y as T\n(z)", "x = y;    \n(z)"},
    {"return type before a line break and arrow", "const f = (a):\n  string => a;", "const f = (a  \n       ) => a;"},
    {"type parameters before a line break", "return <T>\n(x: T) => x;", "return (  \n x   ) => x;"},
    {"removed modifier before a computed name", "class A {\n  a = 1\n  private [k] = 2\n}",
     "class A {\n  a = 1\n  ;       [k] = 2\n}"},
    {"arrow body that starts with an erased assertion", "const f = () => x as T\n[1].map(g)",
     "const f = () => x;    \n[1].map(g)"},
};

// Every case in kMeaningKept would change meaning if only blanked. An erased alias or assertion
// becomes ';' so that a following "(c)" or "[1]" does not continue the previous line. A ')' moves
// down so that no line break sits before "=>". A '(' moves up beside return so that the statement
// does not end at the line break.
class MeaningKept : public ::testing::TestWithParam<ErasureCase> {};

TEST_P(MeaningKept, KeepsMeaningAndPositions) {
  const auto& c = GetParam();
  const auto output = erase_types("main.ts", c.typescript);
  ASSERT_TRUE(output.faults.empty()) << output.faults.front().message;
  EXPECT_EQ(output.javascript, c.javascript);
}

INSTANTIATE_TEST_SUITE_P(SpecialCases, MeaningKept, ::testing::ValuesIn(kMeaningKept), case_name);

// The offset is a byte position in the input. `unsupported` separates valid TypeScript that has
// runtime meaning from malformed input.
struct RefusalCase {
  const char* name;
  const char* typescript;
  std::size_t offset;
  bool unsupported;
};

// Syntax with runtime meaning is refused at the construct, flagged as unsupported; a decorator
// is refused at its "@"; malformed input is refused where it goes wrong.
const RefusalCase kRefusals[] = {
    {"enum", "let a;\nenum E { A }", 7, true},
    {"const enum", "const enum E { A }", 0, true},
    {"exported enum", "export enum E { A }", 0, true},
    {"namespace with code", "namespace N { export const a = 1; }", 0, true},
    {"named module", "module M { }", 0, true},
    {"parameter property", "class A { constructor(private a: number) {} }", 22, true},
    {"import require", "import fs = require(\"fs\");", 0, true},
    {"import alias", "import X = A.B;", 0, true},
    {"export equals", "export = a;", 0, true},
    {"angle bracket assertion", "let a = <any>b;", 8, true},
    {"assertion that regroups operators", "let a = 1 + 2 as any * 3;", 8, true},
    {"assertion between nullish and logical", "let a = b ?? c as any && d;", 8, true},
    {"class decorator", "@sealed class A {}", 0, false},
    {"member decorator", "class A {\n  @log m() {}\n}", 12, false},
    {"missing type", "let a: = 1;", 7, false},
    {"unterminated string", "let a = \"abc\n", 8, false},
    {"unterminated template", "let a = `abc", 8, false},
    {"unclosed block", "function f() {", 14, false},
    {"stray token", "let a = 1 1;", 10, false},
    {"regular expression flag", "let r = /a/gq;", 12, false},
    {"number with a leading zero", "let n = 017;", 8, false},
};

// Offsets point at the construct: 7 is "enum" after "let a;\n", 22 is "private", 8 is the '<' of
// "<any>", 10 is the second "1", 12 is the bad flag 'q', and 14 is the end of "function f() {".
class Refusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, RefusesWithPosition) {
  const auto& c = GetParam();
  const auto output = erase_types("main.ts", c.typescript);
  ASSERT_EQ(output.faults.size(), 1u);
  const auto& fault = output.faults.front();
  EXPECT_FALSE(fault.message.empty());
  ASSERT_TRUE(fault.offset.has_value());
  EXPECT_EQ(*fault.offset, c.offset) << fault.message;
  EXPECT_EQ(fault.unsupported, c.unsupported) << fault.message;
  // A refused file yields no JavaScript at all, not a partial result.
  EXPECT_TRUE(output.javascript.empty());
}

INSTANTIATE_TEST_SUITE_P(Constructs, Refusal, ::testing::ValuesIn(kRefusals), case_name);

// Each opener is repeated 100000 times after "x = ". The result must be exactly one fault marked
// as malformed input, not unsupported, for expressions and for nested type arguments alike.
TEST(EraseTypes, DeepNestingIsAFaultNotACrash) {
  for (const char* opener : {"(", "[", "{", "a<", "new ", "- ", "a ** ", "class extends ", "() => ", "`${"}) {
    std::string source = "x = ";
    for (int i = 0; i < 100000; ++i) source += opener;
    const auto output = erase_types("deep.ts", source);
    ASSERT_EQ(output.faults.size(), 1u) << opener;
    EXPECT_FALSE(output.faults.front().unsupported);
  }
  std::string type = "type T = ";
  for (int i = 0; i < 100000; ++i) type += "Array<";
  EXPECT_EQ(erase_types("deep.ts", type).faults.size(), 1u);
}

TEST(EraseTypes, KeepsEveryLineBreakAndLineSeparator) {
  // Windows line ends and the line separator inside the erased string type must come through
  // unchanged, with only the characters around them turned to spaces.
  const std::string source = "let a: {\r\n  b: \"\xE2\x80\xA8\"\r\n} = {};\nlet c: \"\xF0\x9F\x98\x80\" = 1;";
  const auto output = erase_types("main.ts", source);
  ASSERT_TRUE(output.faults.empty());
  EXPECT_EQ(output.javascript, "let a   \r\n      \xE2\x80\xA8 \r\n  = {};\nlet c       = 1;");
}

// A hand-made fault given to describe_erase_failure with its source, and the exact text expected
// back.
struct FramingCase {
  const char* name;
  const char* source;
  EraseFault fault;
  const char* text;
};

const FramingCase kFramings[] = {
    {"unsupported", "let a;\n  enum E {}", EraseFault{"an enum cannot be erased", 9, true},
     "main.ts:2:3: an enum cannot be erased: a plugin runs TypeScript whose types can be erased, so enums, "
     "namespaces with code, parameter properties, `import x = require()` and decorators cannot be used"},
    {"decorator", "\n@d class A {}", EraseFault{"whatever the eraser says", 1, false},
     "main.ts:2:1: decorators are not supported: a plugin runs TypeScript whose types can be erased, so enums, "
     "namespaces with code, parameter properties, `import x = require()` and decorators cannot be used"},
    {"syntax", "let \xC3\xA9: = 1;", EraseFault{"expected a type", 8, false}, "main.ts:1:8: expected a type"},
    {"carriage returns", "a\r\nb\rc", EraseFault{"unexpected", 5, false}, "main.ts:3:1: unexpected"},
    {"no position", "x", EraseFault{"the file is too large to erase", std::nullopt, false},
     "main.ts: the file is too large to erase"},
};

// Lines and columns count from 1. Offset 9 in "let a;\n  enum E {}" is 2:3, and offset 5 in
// "a\r\nb\rc" is 3:1, so both "\r\n" and a lone "\r" end a line. An unsupported fault, or one at a
// decorator's '@', gets the explanation of erasable TypeScript, and the decorator's message text
// is replaced. A fault with no offset gives only the file name.
class Framing : public ::testing::TestWithParam<FramingCase> {};

TEST_P(Framing, FramesTheFirstFault) {
  const auto& c = GetParam();
  EXPECT_EQ(describe_erase_failure("main.ts", c.source, c.fault), c.text);
}

INSTANTIATE_TEST_SUITE_P(Faults, Framing, ::testing::ValuesIn(kFramings), case_name);

// Runs the eraser and the framing together. The refused enum on the third line must be reported at
// 3:1 with the explanation attached.
TEST(EraseTypes, RefusedEnumIsFramedAtItsLine) {
  const std::string source = "import x from \"./x.ts\";\n\nexport enum Color { Red }\n";
  const auto output = erase_types("main.ts", source);
  ASSERT_EQ(output.faults.size(), 1u);
  const auto text = describe_erase_failure("main.ts", source, output.faults.front());
  EXPECT_EQ(text.rfind("main.ts:3:1: ", 0), 0u) << text;
  EXPECT_NE(text.find("so enums, namespaces with code"), std::string::npos) << text;
}

class TsEraseTool : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name keep folders apart, and removing any leftover first means
    // a previous run cannot affect this one.
    folder_ = std::filesystem::temp_directory_path() /
              ("ts-erase-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_ / "src");
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string write(const std::string& relative, const std::string& text) {
    const auto path = folder_ / relative;
    // Binary mode keeps the text's bytes exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  std::filesystem::path folder_;
};

TEST_F(TsEraseTool, WritesJavaScriptToStandardOutput) {
  const auto file = write("a.ts", "let a: number = 1;\n");
  // With no output folder, the tool writes the JavaScript to standard output and nothing to
  // standard error.
  const auto run = testing::run_program(QPH_TS_ERASE_BINARY, {file});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "let a         = 1;\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(TsEraseTool, WritesUnderTheOutputFolderAndGoesOnPastRefusedFiles) {
  const auto good = write("src/good.ts", "export const b = (c as number);\n");
  const auto bad = write("bad.ts", "\nenum E { A }\n");
  const auto out = folder_ / "out";
  // The refused file comes first to show the tool keeps going. Exit status 1 reports a refusal,
  // and the good file is still written.
  const auto run = testing::run_program(QPH_TS_ERASE_BINARY, {"--out", out.string(), bad, good});
  EXPECT_EQ(run.status, 1);
  // The output path is the input's absolute path with its root removed, placed under the --out
  // folder.
  EXPECT_EQ(read(out / std::filesystem::path(good).relative_path()), "export const b = (c          );\n");
  EXPECT_FALSE(std::filesystem::exists(out / std::filesystem::path(bad).relative_path()));
  EXPECT_EQ(run.err.rfind(bad + ":2:1: an enum cannot be erased: a plugin runs TypeScript", 0), 0u) << run.err;
}

TEST_F(TsEraseTool, RejectsAUsageWithoutFiles) {
  // Exit status 2 marks a usage error, separate from status 1 for a refused file.
  const auto run = testing::run_program(QPH_TS_ERASE_BINARY, {});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("usage"), std::string::npos);
}

}  // namespace
}  // namespace quorvalent::typescript
