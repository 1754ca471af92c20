#include "codemode/program.hpp"

#include "channel/frame.hpp"
#include "codemode/outgoing.hpp"
#include "common/mebibytes.hpp"
#include "json/scanner.hpp"
#include "json/writer.hpp"
#include "runtime/bytecode/reader.hpp"
#include "runtime/engine/clock.hpp"
#include "runtime/engine/door.hpp"
#include "runtime/engine/thrown_description.hpp"
#include "runtime/natives/argument_numbers.hpp"

// The glue script (codemode/glue.js), compiled at build time into engine bytecode as the script
// "<code mode glue>".
extern "C" const unsigned char qph_codemode_glue[];
extern "C" const std::size_t qph_codemode_glue_size;

namespace quorvalent::codemode {
namespace {

using runtime::engine::DoorRules;
using runtime::engine::Engine;
using runtime::engine::LimitPassed;
using runtime::engine::Passage;
using runtime::engine::ThrownStyle;
using runtime::engine::Timing;
using runtime::engine::Value;

// What the program's turns and the glue's set-up throw is told in its string form; a job that
// throws is dropped (the glue keeps the program's own failures). Setting up is not timed: the busy
// clock measures the program's turns only.
const DoorRules turn_rules{ThrownStyle::text, nullptr, Timing::timed};
const DoorRules set_up_rules{ThrownStyle::text, nullptr, Timing::untimed};

Program& program_of(JSContext* context) { return *static_cast<Program*>(JS_GetContextOpaque(context)); }

Value new_function(JSContext* context, JSCFunction* function, const char* name, int length) {
  return Value::take(context, JS_NewCFunction(context, function, name, length));
}

// The pending exception, in its string form.
std::string pending_exception_text(JSContext* context) {
  return describe_thrown(Value::exception(context), ThrownStyle::text);
}

}  // namespace

Program::Program(Key, std::unique_ptr<Engine> engine, const channel::Limits& limits)
    : engine_(std::move(engine)), limits_(limits) {}

Program::~Program() = default;

Result<std::unique_ptr<Program>> Program::create(const std::vector<ToolRef>& tools, const channel::Limits& limits) {
  Result<std::unique_ptr<Engine>> engine = Engine::create(runtime::engine::steady_clock());
  if (!engine) return fail(engine.error());
  (*engine)->memory().set_limit(mib_to_bytes(limits.memory_mb));
  (*engine)->busy().set_limit_ms(limits.busy_ms);
  auto program = std::make_unique<Program>(Key{}, std::move(*engine), limits);
  JS_SetContextOpaque(program->engine_->context(), program.get());
  if (Result<void> glue = program->set_up_glue(tools); !glue) return fail(glue.error());
  return program;
}

Result<void> Program::set_up_glue(const std::vector<ToolRef>& tools) {
  JSContext* context = engine_->context();
  json::Writer writer;
  writer.begin_array();
  for (const ToolRef& tool : tools)
    writer.begin_object().member("plugin").string(tool.plugin).member("name").string(tool.name).end_object();
  const std::string list = std::move(writer.end_array()).text();
  Value tool_list = Value::take(context, JS_ParseJSON(context, list.c_str(), list.size(), "<tools>"));
  if (tool_list.is_exception()) return fail(pending_exception_text(context));

  // The glue script's top level and its function run script code, so they go through the door.
  // Reading the script is counted against the program's memory limit, like compiling it was;
  // passing the limit here fails the set-up with the limit's text.
  std::optional<std::string> refusal;
  Passage made = runtime::engine::enter(*engine_, set_up_rules, [&]() -> Value {
    Value compiled = runtime::bytecode::read(context, {qph_codemode_glue, qph_codemode_glue_size}, &engine_->memory());
    if (compiled.is_exception()) return compiled;
    Value glue = Value::take(context, JS_EvalFunction(context, std::move(compiled).release()));
    if (glue.is_exception()) return glue;
    if (!JS_IsFunction(context, glue.get())) {
      refusal = "the glue script gave no function";
      return Value();
    }
    Value call = new_function(context, &Program::call_native, "call", 3);
    if (call.is_exception()) return call;
    Value parses = new_function(context, &Program::parses_as_expression_native, "parsesAsExpression", 1);
    if (parses.is_exception()) return parses;
    Value log_limit = Value::take(context, JS_NewInt64(context, static_cast<std::int64_t>(kLogLimit)));
    return glue.call({tool_list.get(), call.get(), log_limit.get(), parses.get()});
  });
  if (made.limit) return fail(limit_text(*made.limit));
  if (made.thrown) return fail(*made.thrown);
  if (refusal) return fail(*refusal);
  const Value& operations = made.result;

  // Taken now, before the program runs, so that nothing it does to objects can redirect them.
  start_ = operations.property("start");
  settle_ = operations.property("settle");
  state_ = operations.property("state");
  for (const Value* operation : {&start_, &settle_, &state_}) {
    if (operation->is_exception()) return fail(pending_exception_text(context));
    if (!JS_IsFunction(context, operation->get())) return fail("the glue has no start, settle and state");
  }
  return {};
}

std::string Program::limit_text(LimitPassed limit) const {
  if (limit == LimitPassed::busy)
    return "the program ran JavaScript for more than " + std::to_string(limits_.busy_ms) +
           " ms without waiting for a tool, and was stopped";
  return "the program used more than its " + std::to_string(limits_.memory_mb) + " MiB of memory, and was stopped";
}

Result<Value> Program::turn(const std::function<Value()>& body) {
  Passage passage = runtime::engine::enter(*engine_, turn_rules, body);
  if (passage.limit) return fail(limit_text(*passage.limit));
  if (passage.thrown) return fail(*passage.thrown);
  return std::move(passage.result);
}

Result<void> Program::start(std::string_view code) {
  JSContext* context = engine_->context();
  Result<Value> done = turn([&]() -> Value {
    Value text = runtime::engine::make_string(context, code);
    if (text.is_exception()) return text;
    return start_.call({text.get()});
  });
  if (!done) return fail(done.error());
  return {};
}

Result<void> Program::settle(std::uint64_t id, bool ok, std::string_view text) {
  JSContext* context = engine_->context();
  Result<Value> done = turn([&]() -> Value {
    Value id_value = Value::take(context, JS_NewFloat64(context, static_cast<double>(id)));
    Value text_value = runtime::engine::make_string(context, text);
    if (text_value.is_exception()) return text_value;
    return settle_.call({id_value.get(), ok ? JS_TRUE : JS_FALSE, text_value.get()});
  });
  if (!done) return fail(done.error());
  return {};
}

Result<std::string> Program::state() {
  Result<Value> outcome = turn([&] { return state_.call({}); });
  if (!outcome) return fail(outcome.error());
  if (!outcome->is_string()) return fail("the glue's state is not text");
  std::optional<std::string> text = outcome->to_text();
  if (!text) return fail(pending_exception_text(engine_->context()));
  return std::move(*text);
}

std::vector<std::string> Program::take_calls() {
  engine_->memory().discharge(std::exchange(call_bytes_, 0));
  return std::exchange(calls_, {});
}

// call(id, tool, text): queues one tool call; its frame goes out after the turn. Never blocks.
JSValue Program::call_native(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 3) return JS_ThrowTypeError(context, "call needs an id, a tool and an input");
  double id = 0, tool = 0;
  if (JS_ToFloat64(context, &id, argv[0]) < 0 || JS_ToFloat64(context, &tool, argv[1]) < 0) return JS_EXCEPTION;
  Value input = Value::copy(context, argv[2]);
  std::optional<std::string> text = input.to_text();
  if (!text) return JS_EXCEPTION;
  std::string_view json = json::is_one_value(*text) ? std::string_view(*text) : std::string_view("null");
  std::string body = call_body(runtime::id_from_number(id), runtime::id_from_number(tool), json);
  if (body.size() > channel::kMaxFrameBytes)
    return JS_ThrowRangeError(context, "the tool call's input is too large: %s",
                              channel::oversized_frame_text(body.size()).c_str());
  // A queued call is the program's memory until its frame is written: many large calls in one
  // turn stop the program for memory rather than grow the process.
  Program& program = program_of(context);
  if (!program.engine_->memory().charge(body.size())) return JS_ThrowOutOfMemory(context);
  program.call_bytes_ += body.size();
  program.calls_.push_back(std::move(body));
  return JS_UNDEFINED;
}

// Whether a text parses as a script, without running it. Only a syntax error says no; any other
// failure (an engine stack overflow on deep nesting, memory) says yes, so that running the text
// meets the same failure.
JSValue Program::parses_as_expression_native(JSContext* context, JSValueConst, int argc, JSValueConst* argv) {
  if (argc < 1) return JS_ThrowTypeError(context, "parsesAsExpression needs a text");
  std::optional<std::string> text = Value::copy(context, argv[0]).to_text();
  if (!text) return JS_EXCEPTION;
  Value compiled = Value::take(context, JS_Eval(context, text->c_str(), text->size(), "<program>",
                                                JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_COMPILE_ONLY));
  if (!compiled.is_exception()) return JS_TRUE;
  Value exception = Value::exception(context);
  Value name = exception.is_object() ? exception.property("name") : Value();
  const bool syntax_error = name.is_string() && name.to_text() == "SyntaxError";
  if (name.is_exception()) Value ignored = Value::exception(context);
  return syntax_error ? JS_FALSE : JS_TRUE;
}

}  // namespace quorvalent::codemode
