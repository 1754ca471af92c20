/*
 * Tests the engine wrapper around a QuickJS runtime: its memory and busy meters, and enter(),
 * which runs a body under DoorRules and returns a Passage. The Passage holds the body's result,
 * the described throw, the limit passed and, for a refused allocation, the stack where it
 * happened. After the body, enter runs the pending jobs, hands their errors to the rules'
 * callback, and stops at the first job past a limit. Tests that need a fresh meter create their
 * own Engine on the fixture's shared ManualClock.
 */
#include "runtime/engine/engine.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/engine/door.hpp"
#include "runtime/engine/value.hpp"

namespace quorvalent::runtime::engine {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::StartsWith;

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = Engine::create(clock_);
    ASSERT_TRUE(made.ok()) << made.error();
    engine_ = std::move(made.value());
  }

  Value eval(const std::string& source) {
    return Value::take(engine_->context(),
                       JS_Eval(engine_->context(), source.c_str(), source.size(), "test.js", JS_EVAL_TYPE_GLOBAL));
  }
  // The text of the exception an evaluation left, as "Name: message".
  std::string thrown(const std::string& source) {
    Value result = eval(source);
    // A fixed text instead of an empty string makes a wrong expectation readable when nothing was
    // thrown.
    if (!result.is_exception()) return "(no exception)";
    // Reads the pending exception, then its name and message properties; either one falls back to
    // "?" when it cannot become text.
    Value error = Value::exception(engine_->context());
    return error.property("name").to_text().value_or("?") + ": " + error.property("message").to_text().value_or("?");
  }

  ManualClock clock_;
  std::unique_ptr<Engine> engine_;
};

// The refused allocation stops the script where it happened, uncatchably: no catch of the script
// runs with its memory gone, and the stop has the stack of the allocation.
TEST_F(EngineTest, AnAllocationPastTheLimitStopsTheScriptWhereItHappened) {
  // Both sources allocate 4 MiB against 1 MiB of headroom. The second wraps the call in try/catch,
  // and it must end the same way: its catch never gets to set caught.
  for (const char* source : {"function big() { return new Uint8Array(4 * 1024 * 1024).length }\nbig()",
                             "function big() { return new Uint8Array(4 * 1024 * 1024).length }\n"
                             "let caught = false; try { big() } catch { caught = true } caught"}) {
    SCOPED_TRACE(source);
    auto made = Engine::create(clock_);
    ASSERT_TRUE(made.ok());
    // A new Engine for each source, so its meter's exceeded flag starts unset.
    engine_ = std::move(*made);
    MemoryMeter& fresh = engine_->memory();
    // The limit is relative to what the new engine already uses, so the 4 MiB array is sure to
    // cross it.
    fresh.set_limit(fresh.in_use() + 1024 * 1024);
    Passage passage = enter(*engine_, {}, [&] { return eval(source); });
    EXPECT_TRUE(passage.threw);
    EXPECT_TRUE(fresh.exceeded());
    EXPECT_EQ(passage.limit, LimitPassed::memory);
    ASSERT_TRUE(passage.stop_stack.has_value());
    // The stop stack is taken at the refused allocation, so it names the function big.
    EXPECT_NE(passage.stop_stack->find("at big"), std::string::npos) << *passage.stop_stack;
  }
}

// Past a limit the throw is the interruption: the passage tells the limit and describes nothing.
TEST_F(EngineTest, ScriptsPastTheMemoryLimitEndAndTheLimitIsWhatIsTold) {
  const char* sources[] = {
      // Filled to the last byte, the engine may not even have room for its error object; what
      // counts is that the script ends and the passage knows why.
      "const big = []; for (let i = 0; i < 1e7; i++) big.push({i}); big.length",
      // Once the meter has refused, the interrupt handler stops the script wherever it goes on.
      "let n = 0; try { const a = []; for (;;) a.push(new Array(1000)); } catch (e) { n = 1 } for (;;) n++",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    auto made = Engine::create(clock_);
    ASSERT_TRUE(made.ok());
    Engine& engine = **made;
    engine.memory().set_limit(engine.memory().in_use() + 1024 * 1024);
    const std::string text(source);
    Passage passage = enter(engine, {}, [&] {
      return Value::take(engine.context(), JS_Eval(engine.context(), text.c_str(), text.size(), "big.js", 0));
    });
    EXPECT_TRUE(engine.memory().exceeded());
    // When a limit ends the passage, the result is undefined and no throw is described, even for
    // the source whose catch ran.
    EXPECT_TRUE(passage.result.is_undefined());
    EXPECT_EQ(passage.thrown, std::nullopt);
    EXPECT_EQ(passage.limit, LimitPassed::memory);
  }
}

TEST_F(EngineTest, TheCountReturnsToWhereItWasOnceAScriptLetsGo) {
  eval("function churn() { const a = []; for (let i = 0; i < 20000; i++) a.push({i, s: 'x' + i}); return a.length }");
  // The baseline is taken only after one run and a collection, so memory the engine keeps for good
  // is already counted.
  ASSERT_FALSE(eval("churn()").is_exception());  // first run: atoms, shapes and caches settle
  JS_RunGC(engine_->runtime());
  const std::uint64_t before = engine_->memory().in_use();
  for (int round = 0; round < 3; ++round) {
    ASSERT_FALSE(eval("churn()").is_exception());
    JS_RunGC(engine_->runtime());
    // Exact equality each round: whatever churn allocates must be counted back out once it is
    // collected, with no drift over three rounds.
    EXPECT_EQ(engine_->memory().in_use(), before) << "round " << round;
  }
}

TEST_F(EngineTest, AnEndlessLoopIsInterruptedAfterTheBusyLimitAndCannotCatchIt) {
  engine_->busy().set_limit_ms(50);
  // With the clock moving 1 ms per reading, the 50 ms limit is reached after some 50 readings,
  // without waiting in real time.
  clock_.set_step(milliseconds(1));  // every reading of the clock moves it on
  // In the second source the interruption must get past the catch; if it were caught there, the
  // outer loop would run on.
  for (const char* source : {"for (;;) {}", "for (;;) { try { for (;;) {} } catch (e) {} }"}) {
    SCOPED_TRACE(source);
    auto made = Engine::create(clock_);
    ASSERT_TRUE(made.ok());
    Engine& engine = **made;
    // The limit belongs to each Engine's own busy meter, so the new engine needs it set as well.
    engine.busy().set_limit_ms(50);
    const std::string text(source);
    Passage passage = enter(engine, {}, [&] {
      return Value::take(engine.context(), JS_Eval(engine.context(), text.c_str(), text.size(), "loop.js", 0));
    });
    EXPECT_EQ(passage.thrown, std::nullopt);
    EXPECT_EQ(passage.limit, LimitPassed::busy);
    // enter stops the meter even when the turn ended by interruption.
    EXPECT_FALSE(engine.busy().running());
  }
}

TEST_F(EngineTest, OutsideATimedPassageTheBusyMeterNeverInterrupts) {
  // A 1 ms limit with 10 ms per clock reading would cut any timed turn almost at once. Both the
  // plain eval and the untimed passage still finish.
  engine_->busy().set_limit_ms(1);
  clock_.set_step(milliseconds(10));
  EXPECT_FALSE(eval("let s = 0; for (let i = 0; i < 3e5; i++) s += i; s").is_exception());
  Passage passage = enter(*engine_, {.timing = Timing::untimed}, [&] {
    EXPECT_FALSE(engine_->busy().running());
    return eval("let t = 0; for (let i = 0; i < 3e5; i++) t += i; t");
  });
  // The sum of 0 to 299,999 is 299,999 × 300,000 / 2 = 44,999,850,000.
  EXPECT_EQ(passage.result.to_text(), "44999850000");
  EXPECT_EQ(passage.limit, std::nullopt);
  EXPECT_FALSE(engine_->over_limit());
}

// The styles differ. debug quotes strings. report turns objects into JSON and falls back to
// "[object Object]" for a cycle. text uses the value's string form. text_and_stack adds the stack.
// A toString that throws gives a fixed text.
TEST_F(EngineTest, WhatTheBodyThrowsIsDescribedInTheRulesStyle) {
  struct Case {
    const char* source;
    ThrownStyle style;
    const char* description;
  };
  const Case cases[] = {
      {"throw 'plain'", ThrownStyle::debug, "\"plain\""},
      {"throw 'plain'", ThrownStyle::report, "plain"},
      {"throw 'plain'", ThrownStyle::text, "plain"},
      {"throw {a: [1]}", ThrownStyle::report, "{\"a\":[1]}"},
      {"throw {a: [1]}", ThrownStyle::text, "[object Object]"},
      {"throw Symbol('s')", ThrownStyle::debug, "Symbol(s)"},
      {"throw new RangeError('far')", ThrownStyle::text, "RangeError: far"},
      {"throw new RangeError('far')", ThrownStyle::debug, "Error: far\n    at <eval> (test.js:1:11)\n"},
      {"throw new RangeError('far')", ThrownStyle::text_and_stack, "RangeError: far\n    at <eval> (test.js:1:11)\n"},
      {"throw {toString() { throw 1 }}", ThrownStyle::text, "an exception that cannot be described"},
      {"const o = {}; o.o = o; throw o", ThrownStyle::report, "[object Object]"},
  };
  for (const Case& c : cases) {
    Passage passage = enter(*engine_, {.thrown_style = c.style}, [&] { return eval(c.source); });
    EXPECT_TRUE(passage.result.is_undefined()) << c.source;
    EXPECT_EQ(passage.thrown, c.description) << c.source;
    EXPECT_EQ(passage.limit, std::nullopt) << c.source;
    // Reading name, message or toString for the description may itself throw; whatever it raises
    // must be cleared before enter returns.
    EXPECT_FALSE(JS_HasException(engine_->context())) << c.source << ": describing leaves nothing pending";
  }
}

TEST_F(EngineTest, DeepRecursionEndsInTheEnginesStackOverflowError) {
  // This is the engine's own stack limit, not one of the wrapper's meters, so it is an ordinary
  // RangeError that the script can catch.
  EXPECT_EQ(thrown("function down(n) { return down(n + 1) + 1 } down(0)"),
            "RangeError: Maximum call stack size exceeded");
  // The script may catch it and go on.
  Value caught =
      eval("function deeper(n) { return deeper(n + 1) + 1 } let r; try { deeper(0) } catch (e) { r = 'ok' } r");
  EXPECT_EQ(caught.to_text(), "ok");
  EXPECT_FALSE(engine_->over_limit());
}

TEST_F(EngineTest, TheJobsRunAfterTheBodyAndWhatTheyThrowIsHandedOn) {
  std::vector<std::string> heard;
  // The aggregate fields are, in order: the style for the body's throw, the callback for job
  // errors, and the timing.
  const DoorRules rules{ThrownStyle::debug, [&](std::string error) { heard.push_back("job: " + error); },
                        Timing::timed};
  Passage passage = enter(*engine_, rules, [&] {
    Value thrown = eval(
        "globalThis.order = [];"
        "queueMicrotask(() => { order.push(1); throw 'first' });"
        "Promise.resolve().then(() => order.push(2)).then(() => order.push(3));"
        "throw 'the body'");
    // "body ended" comes before "job: first" in heard, which shows the jobs run after the body
    // returns, still inside enter.
    heard.push_back("body ended");
    return thrown;
  });
  // The first microtask throws, yet 2 and 3 still run: a failing job does not stop the jobs after
  // it.
  EXPECT_EQ(eval("order.join()").to_text(), "1,2,3");
  // Jobs' errors are described as reports; the body's throw in the rules' style.
  EXPECT_THAT(heard, ElementsAre("body ended", "job: first"));
  // The body's string is quoted in debug style, while the job's "first" arrives unquoted in report
  // style.
  EXPECT_EQ(passage.thrown, "\"the body\"");
  EXPECT_EQ(passage.limit, std::nullopt);
  EXPECT_FALSE(JS_IsJobPending(engine_->runtime()));
}

TEST_F(EngineTest, DrainingStopsAtTheFirstJobPastALimit) {
  engine_->busy().set_limit_ms(50);
  std::vector<std::string> errors;
  const DoorRules rules{ThrownStyle::debug, [&](std::string) { errors.push_back("job error"); }, Timing::timed};
  Passage passage = enter(*engine_, rules, [&] {
    Value queued = eval(
        "globalThis.after = false;"
        "Promise.resolve().then(() => { for (;;) {} });"
        "Promise.resolve().then(() => { after = true });");
    // The clock starts moving only after the body's eval has queued both jobs, so only the
    // draining of the jobs uses up the 50 ms.
    clock_.set_step(milliseconds(1));
    return queued;
  });
  EXPECT_EQ(passage.limit, LimitPassed::busy);
  // Stops the clock moving so the checks that follow do not depend on time.
  clock_.set_step(milliseconds(0));
  EXPECT_TRUE(errors.empty()) << "the interruption itself is not reported as a job error";
  // The second job is still queued, and its flag below stays false.
  EXPECT_TRUE(JS_IsJobPending(engine_->runtime())) << "the jobs after the limit stay unrun";
  EXPECT_EQ(eval("String(after)").to_text(), "false");
}

TEST_F(EngineTest, ValuesReleaseTheirReferencesOnEveryPath) {
  Value object = eval("({a: 1})");
  Value copy = object;  // NOLINT: exercising the copy
  Value moved = std::move(copy);
  EXPECT_EQ(moved.property("a").to_text(), "1");
  // Value(moved) makes a temporary copy, and release() hands its raw value out so the temporary
  // frees nothing. The JS_FreeValue that follows balances it, while moved keeps its own reference.
  JSValue raw = Value(moved).release();
  JS_FreeValue(engine_->context(), raw);
  // The engine checks for leaked objects when the runtime ends; ASan does too.
}

}  // namespace
}  // namespace quorvalent::runtime::engine
