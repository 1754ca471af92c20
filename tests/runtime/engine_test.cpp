#include "runtime/engine/engine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/engine/turn.hpp"
#include "runtime/engine/value.hpp"

namespace quorvalent::runtime::engine {
namespace {

using std::chrono::milliseconds;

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
    if (!result.is_exception()) return "(no exception)";
    Value error = Value::exception(engine_->context());
    return error.property("name").to_text().value_or("?") + ": " + error.property("message").to_text().value_or("?");
  }

  ManualClock clock_;
  std::unique_ptr<Engine> engine_;
};

TEST_F(EngineTest, AnAllocationPastTheLimitThrowsOutOfMemoryAndStopsTheTurn) {
  MemoryMeter& meter = engine_->memory();
  meter.set_limit(meter.in_use() + 1024 * 1024);
  Turn turn(*engine_);
  // One large block is refused while there is still room to make the error object.
  EXPECT_EQ(thrown("new Uint8Array(4 * 1024 * 1024).length"), "InternalError: out of memory");
  EXPECT_TRUE(meter.exceeded());
  EXPECT_EQ(turn.finish(), LimitPassed::memory);
}

TEST_F(EngineTest, ManySmallAllocationsPastTheLimitStopTheTurn) {
  MemoryMeter& meter = engine_->memory();
  meter.set_limit(meter.in_use() + 1024 * 1024);
  Turn turn(*engine_);
  // Filled to the last byte, the engine may not even have room for its error object; what
  // counts is that the script ends and the turn knows why.
  EXPECT_TRUE(eval("const big = []; for (let i = 0; i < 1e7; i++) big.push({i}); big.length").is_exception());
  EXPECT_TRUE(meter.exceeded());
  EXPECT_EQ(turn.finish(), LimitPassed::memory);
}

TEST_F(EngineTest, TheOutOfMemoryErrorCannotBeCaughtForGood) {
  engine_->memory().set_limit(engine_->memory().in_use() + 512 * 1024);
  Turn turn(*engine_);
  // Once the meter has refused, the interrupt handler stops the script wherever it goes on.
  Value result =
      eval("let n = 0; try { const a = []; for (;;) a.push(new Array(1000)); } catch (e) { n = 1 } for (;;) n++");
  EXPECT_TRUE(result.is_exception());
  EXPECT_EQ(turn.finish(), LimitPassed::memory);
}

TEST_F(EngineTest, TheCountReturnsToWhereItWasOnceAScriptLetsGo) {
  eval("function churn() { const a = []; for (let i = 0; i < 20000; i++) a.push({i, s: 'x' + i}); return a.length }");
  ASSERT_FALSE(eval("churn()").is_exception());  // first run: atoms, shapes and caches settle
  JS_RunGC(engine_->runtime());
  const std::uint64_t before = engine_->memory().in_use();
  for (int round = 0; round < 3; ++round) {
    ASSERT_FALSE(eval("churn()").is_exception());
    JS_RunGC(engine_->runtime());
    EXPECT_EQ(engine_->memory().in_use(), before) << "round " << round;
  }
}

TEST_F(EngineTest, AnEndlessLoopIsInterruptedAfterTheBusyLimitAndCannotCatchIt) {
  engine_->busy().set_limit_ms(50);
  clock_.set_step(milliseconds(1));  // every reading of the clock moves it on
  for (const char* source : {"for (;;) {}", "for (;;) { try { for (;;) {} } catch (e) {} }"}) {
    SCOPED_TRACE(source);
    auto made = Engine::create(clock_);
    ASSERT_TRUE(made.ok());
    Engine& engine = **made;
    engine.busy().set_limit_ms(50);
    Turn turn(engine);
    const std::string text(source);
    Value result = Value::take(engine.context(), JS_Eval(engine.context(), text.c_str(), text.size(), "loop.js", 0));
    EXPECT_TRUE(result.is_exception());
    EXPECT_EQ(turn.finish(), LimitPassed::busy);
  }
}

TEST_F(EngineTest, WithoutATurnTheBusyMeterNeverInterrupts) {
  engine_->busy().set_limit_ms(1);
  clock_.set_step(milliseconds(10));
  EXPECT_FALSE(eval("let s = 0; for (let i = 0; i < 3e5; i++) s += i; s").is_exception());
  EXPECT_FALSE(engine_->over_limit());
}

TEST_F(EngineTest, DeepRecursionEndsInTheEnginesStackOverflowError) {
  EXPECT_EQ(thrown("function down(n) { return down(n + 1) + 1 } down(0)"),
            "RangeError: Maximum call stack size exceeded");
  // The script may catch it and go on.
  Value caught =
      eval("function deeper(n) { return deeper(n + 1) + 1 } let r; try { deeper(0) } catch (e) { r = 'ok' } r");
  EXPECT_EQ(caught.to_text(), "ok");
  EXPECT_FALSE(engine_->over_limit());
}

TEST_F(EngineTest, DrainingRunsEveryJobAndHandsOnWhatTheyThrow) {
  std::vector<std::string> errors;
  Turn turn(*engine_);
  eval(
      "globalThis.order = [];"
      "queueMicrotask(() => { order.push(1); throw new TypeError('first') });"
      "Promise.resolve().then(() => order.push(2)).then(() => order.push(3));");
  turn.drain_jobs([&](Value error) { errors.push_back(error.property("message").to_text().value_or("?")); });
  EXPECT_EQ(turn.finish(), std::nullopt);
  EXPECT_EQ(eval("order.join()").to_text(), "1,2,3");
  EXPECT_EQ(errors, std::vector<std::string>{"first"});
  EXPECT_FALSE(JS_IsJobPending(engine_->runtime()));
}

TEST_F(EngineTest, DrainingStopsAtTheFirstJobPastALimit) {
  engine_->busy().set_limit_ms(50);
  std::vector<std::string> errors;
  Turn turn(*engine_);
  eval(
      "globalThis.after = false;"
      "Promise.resolve().then(() => { for (;;) {} });"
      "Promise.resolve().then(() => { after = true });");
  clock_.set_step(milliseconds(1));
  turn.drain_jobs([&](Value) { errors.push_back("job error"); });
  EXPECT_EQ(turn.finish(), LimitPassed::busy);
  clock_.set_step(milliseconds(0));
  EXPECT_TRUE(errors.empty()) << "the interruption itself is not reported as a job error";
  EXPECT_TRUE(JS_IsJobPending(engine_->runtime())) << "the jobs after the limit stay unrun";
  EXPECT_EQ(eval("String(after)").to_text(), "false");
}

TEST_F(EngineTest, ValuesReleaseTheirReferencesOnEveryPath) {
  Value object = eval("({a: 1})");
  Value copy = object;  // NOLINT: exercising the copy
  Value moved = std::move(copy);
  EXPECT_EQ(moved.property("a").to_text(), "1");
  JSValue raw = Value(moved).release();
  JS_FreeValue(engine_->context(), raw);
  // The engine checks for leaked objects when the runtime ends; ASan does too.
}

}  // namespace
}  // namespace quorvalent::runtime::engine
