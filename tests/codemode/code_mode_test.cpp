// Code mode end to end: the binary run with --code-mode, driven through its frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "code_mode_session.hpp"
#include "json/scanner.hpp"
#include "json/writer.hpp"

namespace quorvalent::testing {
namespace {

// The process starts each line it writes on standard error with this text. The channel tests look
// for it directly followed by the expected error.
constexpr std::string_view kHostPrefix = "quorvalent-plugin-host: ";

// Builds the exact done body expected from the process. Keys come in the order value, error, logs,
// dropped, and the error key appears only when one is given, so done("2") is
// {"done":{"value":2,"logs":[],"dropped":false}}. Value and logs are spliced in as raw JSON, while
// the error is quoted.
std::string done(std::string_view value, std::optional<std::string_view> error = std::nullopt,
                 std::string_view logs = "[]", bool dropped = false) {
  std::string body = R"({"done":{"value":)" + std::string(value);
  if (error) body += R"(,"error":)" + json::quote(*error);
  return body + R"(,"logs":)" + std::string(logs) + R"(,"dropped":)" + (dropped ? "true" : "false") + "}}";
}

// Answers every call with its own tool number and input.
std::optional<std::string> echo(const Call& call) {
  // For a call with id 1, tool 0 and input "a", the result carries {"tool":0,"input":"a"}. A
  // program's return value can then show which tool it reached and what input arrived. call.input
  // is already compact JSON, so it is spliced in unquoted.
  return result_body(call.id, R"({"tool":)" + std::to_string(call.tool) + R"(,"input":)" + call.input + "}");
}

// The tool number in a call frame is its position in this list: fs.read is 0 and my.plugin do-it
// is 1.
const std::vector<Tool> kTools = {{"fs", "read"}, {"my.plugin", "do-it"}};

// The logs of so many empty lines, as JSON.
std::string empty_lines(std::size_t count) {
  std::string logs = "[";
  // The comma goes before every element except the first, so a count of 3 gives ["","",""].
  for (std::size_t i = 0; i < count; ++i) logs += i == 0 ? "\"\"" : ",\"\"";
  return logs + "]";
}

// One program and the whole done body it must end with. Where done is left empty, only the frames'
// shape is checked.
struct ProgramCase {
  std::string code;
  std::string done;
};

// Runs each program in its own process, with echo answering every call, then checks the last frame
// and a zero exit. The ASSERT comes first because last() reads frames.back(), which is undefined
// on an empty list.
void expect_programs(const std::vector<ProgramCase>& cases, const std::vector<Tool>& tools = kTools) {
  for (const ProgramCase& c : cases) {
    Conversation run = converse(run_body(c.code, tools), echo);
    ASSERT_FALSE(run.frames.empty()) << c.code;
    EXPECT_EQ(run.last(), c.done) << c.code;
    EXPECT_EQ(run.status, 0) << c.code << "\n" << run.errors;
  }
}

// A function value is called with the tools object, as the (t) => t === tools case shows. A
// promise is awaited, and its settled value is what gets reported.
TEST(CodeMode, ReadsTheCodeAsAnExpressionOrAFunctionBody) {
  expect_programs({
      {"1 + 1", done("2")},
      {"return 1 + 1", done("2")},
      {"1 + 2 // a closing line comment", done("3")},
      {"const x = 2;\nreturn x * 3 // also in a body", done("6")},
      {"({ a: [1, 'two'], b: null })", done(R"({"a":[1,"two"],"b":null})")},
      {"return await Promise.resolve(7)", done("7")},
      {"await Promise.resolve(7)", done("null")},  // a body gives only what it returns
      {"async (t) => typeof t.fs.read", done(R"("function")")},
      {"(t) => t === tools", done("true")},
      {"Promise.resolve('later')", done(R"("later")")},
  });
}

// 'once' appears in the logs a single time. A SyntaxError thrown while the expression runs is
// reported as the program's error; it does not make the code run again in another form.
TEST(CodeMode, RunsAnExpressionThatThrowsASyntaxErrorOnlyOnce) {
  Conversation run = converse(run_body("(console.log('once'), JSON.parse('{'))"));
  EXPECT_EQ(run.status, 0);
  // rfind(prefix, 0) == 0 checks that the body starts with the prefix. The message text after
  // "SyntaxError: " comes from the engine and is not pinned.
  EXPECT_EQ(run.last().rfind(R"({"done":{"value":null,"error":"SyntaxError: )", 0), 0u) << run.last();
  EXPECT_NE(run.last().find(R"("logs":["once"],"dropped":false}})"), std::string::npos) << run.last();
}

TEST(CodeMode, EndsWithTheProgramsValueOrError) {
  expect_programs({
      // Values: encoded as JSON and decoded again; what encodes to nothing is null; what cannot
      // be encoded is its string form.
      {"undefined", done("null")},
      {"() => {}", done("null")},  // a function value is called with tools: it gives undefined
      {"(t) => () => 1", done("null")},
      {"Symbol('s')", done("null")},
      {"10n", done(R"("10")")},
      {"(() => { const o = {}; o.self = o; return o })()", done(R"("[object Object]")")},
      {"new Date(0)", done(R"("1970-01-01T00:00:00.000Z")")},
      {"'\\ud800 alone'", done(R"("\ud800 alone")")},
      // Errors, described.
      {"throw 'plain text'", done("null", "plain text")},
      {"throw { code: 7 }", done("null", R"({"code":7})")},
      {"Promise.reject(5)", done("null", "5")},
      {"throw undefined", done("null", "undefined")},
      {"await new Promise(() => {})",
       done("null", "the program waits for something no tool call will bring (a promise nothing resolves)")},
  });
}

TEST(CodeMode, DescribesAnErrorWithItsNameMessageAndSixStackLines) {
  // f(10) recurses eleven calls deep, more than six, so cutting the stack to six lines is visible.
  const std::string code = "function f(n) { if (n === 0) throw new TypeError('deep'); return f(n - 1) }\nreturn f(10)";
  Conversation run = converse(run_body(code));
  const std::string prefix = R"({"done":{"value":null,"error":"TypeError: deep\n)";
  ASSERT_EQ(run.last().rfind(prefix, 0), 0u) << run.last();
  const std::size_t end = run.last().find(R"(","logs":[])");
  ASSERT_NE(end, std::string::npos);
  // The stack is the text between the error's first line and the logs key. It is still
  // JSON-escaped, so each line break appears as the two characters backslash and n.
  const std::string stack = run.last().substr(prefix.size(), end - prefix.size());
  // The line count is one more than the number of escaped breaks. The search resumes two
  // characters on, past each break found.
  std::size_t lines = 1, at = 0;
  while ((at = stack.find("\\n", at)) != std::string::npos) ++lines, at += 2;
  EXPECT_EQ(lines, 6u) << stack;
  // The first stack line must begin with "at f (", with no spaces before "at".
  EXPECT_EQ(stack.rfind("at f (", 0), 0u) << "the stack's first line is trimmed: " << stack;
}

TEST(CodeMode, EndsDeepRecursionWithTheEnginesStackError) {
  // Unbounded recursion ends in an ordinary done frame with exit status 0; the process does not
  // crash.
  Conversation run = converse(run_body("function down(n) { return down(n + 1) + 1 }\nreturn down(0)"));
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.last().rfind(R"({"done":{"value":null,"error":"RangeError: Maximum call stack size exceeded\n)", 0), 0u)
      << run.last();
}

// The limit is 65536 characters across all kept lines, with each line counting at least one.
// 'x'.repeat(65536) fills it, so the later '' and 'y' are refused and dropped becomes true, and
// 70000 empty lines keep only 65536. A warning counts its 9-character "warning: " prefix: 65527 +
// 9 = 65536 fits, but 65528 + 9 = 65537 is refused.
TEST(CodeMode, KeepsLogLinesUpToTheLimit) {
  expect_programs({
      {"console.log('a', 1, [2], { b: null }); console.info('i'); console.debug('d'); console.warn('x', { a: 1 });"
       " console.error(new RangeError('r').name); return 0",
       done("0", std::nullopt, R"(["a 1 [2] {\"b\":null}","i","d","warning: x {\"a\":1}","error: RangeError"])")},
      {"console.log(undefined, () => 1, 10n, Symbol('s')); const o = {}; o.o = o; console.log(o); return 0",
       done("0", std::nullopt, R"j(["undefined () => 1 10 Symbol(s)","[object Object]"])j")},
      // A line over the limit is refused; shorter ones after it are still kept.
      {"console.log('x'.repeat(70000)); console.log('ten chars!'); return 0",
       done("0", std::nullopt, R"(["ten chars!"])", true)},
      // Every line counts at least one character: at the limit, not even an empty line is kept.
      {"console.log('x'.repeat(65536)); console.log(''); console.log('y'); return 0",
       done("0", std::nullopt, "[\"" + std::string(65536, 'x') + "\"]", true)},
      {"for (let i = 0; i < 70000; i++) console.log(); return 0", done("0", std::nullopt, empty_lines(65536), true)},
      {"console.warn('x'.repeat(65527)); return 0",
       done("0", std::nullopt, "[\"warning: " + std::string(65527, 'x') + "\"]")},
      {"console.warn('x'.repeat(65528)); return 0", done("0", std::nullopt, "[]", true)},
  });
}

TEST(CodeMode, ReachesEachToolUnderItsNamesAndIdentifierForms) {
  // The later of two tools on the same pair of keys wins.
  const std::vector<Tool> tools = {{"fs", "read"}, {"my.plugin", "do-it"}, {"a.b", "x"}, {"a_b", "x"}};
  // All four spellings of my.plugin do-it reach tool 1. tools['a.b'].x reaches tool 2, but
  // tools.a_b.x reaches tool 3, because the later tool a_b takes the identifier form a.b would
  // also have. The sorted keys list each name once.
  expect_programs(
      {
          {"return [await tools['my.plugin']['do-it'](1), await tools['my.plugin'].do_it(2),"
           " await tools.my_plugin['do-it'](3), await tools.my_plugin.do_it(4)]",
           done(R"([{"tool":1,"input":1},{"tool":1,"input":2},{"tool":1,"input":3},{"tool":1,"input":4}])")},
          {"return [(await tools['a.b'].x()).tool, (await tools.a_b.x()).tool, Object.keys(tools).sort()]",
           done(R"([2,3,["a.b","a_b","fs","my.plugin","my_plugin"]])")},
          // An absent input is an empty object; one that encodes to nothing is null.
          {"return [(await tools.fs.read()).input, (await tools.fs.read(undefined)).input,"
           " (await tools.fs.read(() => 1)).input, (await tools.fs.read('s')).input]",
           done(R"([{},{},null,"s"])")},
      },
      tools);
}

TEST(CodeMode, RefusesAToolInputThatIsNotJson) {
  Conversation run = converse(
      run_body("try { await tools.fs.read({ n: 1n }) } catch (e) { return [e instanceof TypeError, e.message] }",
               kTools),
      echo);
  // The TypeError is thrown inside the program before any call frame goes out, so the done frame
  // is the only frame. Its message appends the engine's own text from JSON.stringify.
  ASSERT_EQ(run.frames.size(), 1u) << "no call is made";
  EXPECT_EQ(run.last(),
            done(R"([true,"the input of tools.fs.read is not JSON: BigInt are forbidden in JSON.stringify"])"));
}

// The glue runs from bytecode compiled at build time; its frames in a stack trace still name the
// glue script and the line of glue.js that made the error.
TEST(CodeMode, GlueFramesInAStackNameTheGlueScriptAndItsLine) {
  // A BigInt input makes the glue throw. The program returns that error's stack, so a glue frame
  // ends up in the done value.
  Conversation run = converse(run_body("return await tools.fs.read(1n).catch((e) => e.stack)", kTools), echo);
  ASSERT_FALSE(run.frames.empty());
  std::smatch frame;
  // The capture is the glue line number: "(<code mode glue>:42:7)" would give 42.
  ASSERT_TRUE(std::regex_search(run.last(), frame, std::regex(R"(\(<code mode glue>:(\d+):\d+\))"))) << run.last();
  std::ifstream glue(QPH_SOURCE_DIR "/src/codemode/glue.js");
  std::string line;
  // Reads n lines so that `line` ends up holding line n, counting from 1.
  for (int n = std::stoi(frame[1]); n > 0 && std::getline(glue, line);) --n;
  // That line must be the one building the "is not JSON" message. This shows the number points
  // into glue.js itself.
  EXPECT_NE(line.find("\" is not JSON: \""), std::string::npos) << "line " << frame[1] << ": " << line;
}

TEST(CodeMode, SendsCallsInTheOrderMadeAndSettlesResultsById) {
  // The session is driven by hand so the test controls when each result arrives and can send
  // results out of order.
  CodeModeSession session;
  // Hello is the first frame and comes before any run frame is sent.
  ASSERT_TRUE(session.next());  // Hello
  session.send(
      run_body("const order = []; const a = tools.fs.read('a').then((v) => order.push(v));"
               " const b = tools.fs.read('b').then((v) => order.push(v)); await Promise.all([a, b]);"
               " const c = await tools.fs.read('c').catch((e) => 'caught ' + e.message);"
               " const d = await tools.fs.read('d'); return [order, c, d]",
               kTools));
  // Both calls go out before the driver waits for any result.
  EXPECT_EQ(session.next(), R"({"call":{"id":1,"tool":0,"input":"a"}})");
  EXPECT_EQ(session.next(), R"({"call":{"id":2,"tool":0,"input":"b"}})");
  // Answering call 2 before call 1 shows that results settle by id: order records "second" before
  // "first".
  session.send(result_body(2, R"("second")"));
  session.send(result_body(7, R"("never asked for")"));  // not pending: changes nothing
  session.send(result_body(2, R"("again")"));            // already settled: changes nothing
  // Only after both calls are settled can Promise.all finish and the third call go out.
  session.send(result_body(1, R"("first")"));
  EXPECT_EQ(session.next(), R"({"call":{"id":3,"tool":0,"input":"c"}})");
  // With both a value and an error, the result is an error.
  session.send(R"({"result":{"id":3,"value":1,"error":"no such file"}})");
  EXPECT_EQ(session.next(), R"({"call":{"id":4,"tool":0,"input":"d"}})");
  session.send(R"({"result":{"id":4}})");  // neither value nor error: null
  EXPECT_EQ(session.next(), done(R"([["second","first"],"caught no such file",null])"));
  EXPECT_EQ(session.wait_exit(), 0);
}

TEST(CodeMode, ReportsTheOutcomeWithoutWaitingForCallsStillOut) {
  // The answer leaves the call unanswered. The program's return still ends the run: the call frame
  // is sent, and the done frame follows without any result arriving.
  Conversation run = converse(run_body("tools.fs.read(1); return 'early'", kTools),
                              [](const Call&) { return std::optional<std::string>(); });
  ASSERT_EQ(run.frames.size(), 2u);
  EXPECT_EQ(run.frames[0], R"({"call":{"id":1,"tool":0,"input":1}})");
  EXPECT_EQ(run.frames[1], done(R"("early")"));
}

TEST(CodeMode, StopsAProgramAtItsLimits) {
  struct Case {
    std::string code;
    std::uint64_t memory_mb, busy_ms;
    std::string error;
  };
  // Failure done frames carry empty logs, so the 'lost' line written before a limit is hit is not
  // reported.
  const Case cases[] = {
      {"console.log('lost'); for (;;) {}", 256, 50,
       "the program ran JavaScript for more than 50 ms without waiting for a tool, and was stopped"},
      // Only JavaScript counts: the time spent waiting for the tool does not.
      {"await tools.fs.read(1); while (true) {}", 256, 80,
       "the program ran JavaScript for more than 80 ms without waiting for a tool, and was stopped"},
      {"console.log('lost'); const a = []; for (;;) a.push('x'.repeat(1000) + a.length)", 8, 60000,
       "the program used more than its 8 MiB of memory, and was stopped"},
      // The engine's out-of-memory error cannot be caught for good.
      {"try { new ArrayBuffer(64 * 1024 * 1024) } catch { return 'caught' }", 8, 60000,
       "the program used more than its 8 MiB of memory, and was stopped"},
  };
  for (const Case& c : cases) {
    // Each answer sleeps 200 ms, longer than the 80 ms busy limit. The second case therefore
    // passes its call only if waiting time is not counted; the loop after the call is what trips
    // the limit.
    Conversation run = converse(run_body(c.code, kTools, std::pair{c.memory_mb, c.busy_ms}), [](const Call& call) {
      ::usleep(200'000);
      return echo(call);
    });
    EXPECT_EQ(run.last(), done("null", c.error)) << c.code;
    EXPECT_EQ(run.status, 0);
  }
}

// Texts the driver hands in, and calls it queues, count against the memory limit like the
// program's own allocations: whatever passes it ends with the limit's text.
TEST(CodeMode, TextsAndQueuedCallsPastTheMemoryLimitEndWithTheLimitsText) {
  // 40 MiB of text against a 16 MiB limit, handed in as program text, as a tool result value, or
  // as a tool error.
  const std::string big(40 * 1024 * 1024, 'x');
  struct Case {
    std::string name;
    std::string code;
    std::uint64_t memory_mb;
    Answer answer;
  };
  // The last case queues forty 8 MiB inputs, 320 MiB in all, against a 64 MiB limit, and leaves
  // every call unanswered.
  const Case cases[] = {
      {"a program text", "'" + big + "'.length", 16, {}},
      {"a tool result", "return await tools.fs.read(1)", 16,
       [&](const Call& call) { return result_body(call.id, "\"" + big + "\""); }},
      {"a tool error", "return await tools.fs.read(1)", 16,
       [&](const Call& call) { return error_result_body(call.id, big); }},
      {"forty calls queued in one turn",
       "const s = 'x'.repeat(8 * 1024 * 1024); for (let i = 0; i < 40; i++) tools.fs.read(s); return 1", 64,
       [](const Call&) { return std::optional<std::string>(); }},
  };
  for (const Case& c : cases) {
    Conversation run = converse(run_body(c.code, kTools, std::pair{c.memory_mb, 60000}), c.answer);
    ASSERT_FALSE(run.frames.empty()) << c.name;
    // The expected message is built from the case's limit, such as 16 or 64 MiB.
    EXPECT_EQ(run.last(), done("null", "the program used more than its " + std::to_string(c.memory_mb) +
                                           " MiB of memory, and was stopped"))
        << c.name;
    EXPECT_EQ(run.status, 0) << c.name;
  }
}

// The engine would hand a stack hook the functions on the stack, the glue's own among them.
TEST(CodeMode, HasNoStackTraceHook) {
  // Error.prepareStackTrace is absent from the start, and setting it leaves stacks as ordinary
  // strings.
  expect_programs({
      {"const had = 'prepareStackTrace' in Error; Error.prepareStackTrace = () => 'hooked';"
       " return [had, typeof new Error('x').stack, new Error('x').stack === 'hooked']",
       done("[false,\"string\",false]")},
  });
}

TEST(CodeMode, EndsWithAnErrorWhenTheChannelFails) {
  struct Case {
    std::string name;
    std::vector<std::string> frames;  // bodies; a body starting with '#' is sent as raw bytes without it
    std::string error;
    std::size_t frames_after_hello;
  };
  // This program makes one call and then waits, so the process is mid-run when the following frame
  // arrives. Cases sending it first expect that one call frame after Hello.
  const std::string waiting = run_body("return await tools.fs.read(1)", kTools);
  // An empty error means a clean end: exit 0 and no host line beginning "a ". For the 0 MiB engine
  // case, only the start of the message is checked.
  const Case cases[] = {
      {"input ends before the run", {}, "", 0},
      {"an unreadable frame", {"not json"}, "a frame that cannot be read: expected ident at line 1 column 2", 0},
      {"an empty frame body", {""}, "a frame that cannot be read: EOF while parsing a value at line 1 column 0", 0},
      {"a frame of unknown kind",
       {R"({"walk":{}})"},
       "a frame that cannot be read: unknown variant `walk`, expected one of `run`, `result` at line 1 column 2",
       0},
      {"a result first",
       {R"({"result":{"id":3,"error":"boom"}})"},
       R"(code mode began with a result for call 3 with the error "boom")",
       0},
      {"a second program", {waiting, run_body("2")}, "a second program", 1},
      {"the host goes away", {waiting}, "the host went away while the program ran", 1},
      {"a frame cut short", {waiting, "#\x10\x00\x00\x00{}"}, "unexpected end of input", 1},
      {"a prefix cut short", {waiting, "#\x10\x00"}, "unexpected end of input", 1},
      {"an oversized frame",
       {waiting, std::string("#\x01\x00\x00\x04", 5)},
       "a frame of 67108865 bytes is over the 64 MiB limit",
       1},
      {"a bad result",
       {waiting, R"({"result":{"id":"1"}})"},
       R"(a frame that cannot be read: invalid type: string "1", expected an unsigned integer at line 1 column 17)",
       1},
      {"no engine within the limit", {run_body("1", {}, std::pair{0, 100})}, "the code mode runtime: ", 0},
  };
  for (const Case& c : cases) {
    CodeModeSession session;
    std::optional<std::string> hello = session.next();
    ASSERT_TRUE(hello && hello->rfind(R"({"hello":)", 0) == 0) << c.name;
    for (const std::string& frame : c.frames) {
      // Raw bytes go out without the framing that send adds, so a case can write its own length
      // prefix, including one that is cut short or too large.
      if (!frame.empty() && frame[0] == '#') {
        session.send_bytes(std::string_view(frame).substr(1));
      } else {
        session.send(frame);
      }
    }
    // Closing the input lets the process reach the end of input after the listed frames.
    session.close_input();
    std::size_t frames = 0;
    // Frames are read until the process closes its output. A failed channel must yield call frames
    // only, never a done frame.
    while (std::optional<std::string> frame = session.next()) {
      EXPECT_EQ(frame->rfind(R"({"call":)", 0), 0u) << c.name << ": only calls, never a done frame: " << *frame;
      ++frames;
    }
    EXPECT_EQ(frames, c.frames_after_hello) << c.name;
    // Every channel failure exits with 74. Input that simply ends before any run exits with 0.
    EXPECT_EQ(session.wait_exit(), c.error.empty() ? 0 : 74) << c.name;
    const std::string errors = session.errors();
    if (c.error.empty()) {
      // With no error, no host line starting with "a " may appear, which rules out messages such
      // as "a frame that cannot be read".
      EXPECT_EQ(errors.find(kHostPrefix.data() + std::string("a ")), std::string::npos) << c.name << ": " << errors;
    } else {
      EXPECT_NE(errors.find(std::string(kHostPrefix) + c.error), std::string::npos) << c.name << ": " << errors;
      // The error text on standard error ends with a newline.
      EXPECT_EQ(errors.back(), '\n') << c.name;
    }
  }
}

// Programs that attack what the glue and the driver rely on. Whatever they do, every frame is
// well-formed JSON and the last one is the done frame.
TEST(CodeMode, ProgramsCannotBreakTheFramesOrSkipDone) {
  // Each case replaces or breaks built-ins the program can reach, such as JSON, Promise,
  // prototypes, console or tools. Where the outcome text depends on what was removed, done is left
  // empty and only the frame shape is checked.
  const std::vector<ProgramCase> cases = {
      {"JSON.stringify = () => '{broken'; JSON.parse = () => { throw new Error('no') }; JSON = null;"
       " console.log({ a: 1 }); return { b: (await tools.fs.read(2)).input }",
       done(R"({"b":2})", std::nullopt, R"(["{\"a\":1}"])")},
      {"Promise = function () { throw new Error('no promises') }; Promise.prototype.then = null;"
       " Promise.resolve = null; return (await tools.fs.read('p')).input",
       done(R"("p")")},
      // ('value' last: the descriptors themselves would meet its getter.)
      {"Object.prototype.then = undefined; Object.defineProperty(Object.prototype, 'error', { get() { throw 1 } });"
       " Object.defineProperty(Object.prototype, 'failed', { get() { return true } });"
       " Object.defineProperty(Object.prototype, 'resolve', { get() { throw 3 } });"
       " Object.defineProperty(Object.prototype, 'value', { get() { throw 2 } });"
       " return (await tools.fs.read(3)).tool",
       done("0")},
      {"Object.defineProperty(Array.prototype, '0', { set() { throw new Error('no arrays') } });"
       " Array.prototype.push = Array.prototype.join = null; console.log('kept'); return 1",
       done("1", std::nullopt, R"(["kept"])")},
      {"String.prototype.trim = String.prototype.indexOf = String.prototype.slice = String.prototype.replace = null;"
       " Reflect.apply = Object.create = Object.defineProperty = null; throw new Error('still described')",
       ""},
      {"tools.fs.read = () => 'mine'; const t = tools; tools = null; globalThis.tools = 5;"
       " return [t.fs.read(), (await t.my_plugin.do_it(1)).tool]",
       done(R"(["mine",1])")},
      {"console = undefined; Error = TypeError = null; eval = null; return 'fine'", done(R"("fine")")},
      // A return value's own encoder is its own business, but it cannot break the frame.
      {"Object.prototype.toJSON = () => undefined; return { a: 1 }", done("null")},
      {"Object.prototype.toJSON = function () { return '\\ud800' }; return { a: 1 }", done(R"("\ud800")")},
      {"console.log('\\udc00'); const e = new Error('\\udc00'); e.name = '\\ud800'; e.stack = ''; throw e",
       R"({"done":{"value":null,"error":"\ud800: \udc00","logs":["\udc00"],"dropped":false}})"},
      // The glue's own call fails: a value that cannot be encoded nor turned into text.
      {"const o = Object.create(null); o.o = o; return o", ""},
      {"const o = Object.create(null); o.o = o; o[Symbol.toPrimitive] = () => { throw new Error('\\ud800') }; return o",
       ""},
  };
  for (const ProgramCase& c : cases) {
    Conversation run = converse(run_body(c.code, kTools), echo);
    ASSERT_FALSE(run.frames.empty()) << c.code;
    // Every frame, calls included, must parse as exactly one JSON value.
    for (const std::string& frame : run.frames) EXPECT_TRUE(json::is_one_value(frame)) << c.code << "\n" << frame;
    EXPECT_EQ(run.last().rfind(R"({"done":{"value":)", 0), 0u) << c.code << "\n" << run.last();
    if (!c.done.empty()) {
      EXPECT_EQ(run.last(), c.done) << c.code;
    }
    EXPECT_EQ(run.status, 0) << c.code;
  }
}

}  // namespace
}  // namespace quorvalent::testing
