/*
 * Runs one plugin inside a JavaScript engine and drives it from host events. create builds the
 * runtime, and start binds the natives, imports the prelude and reads its glue functions. load,
 * unload, message, app_state and tick then run JavaScript only through turn, which goes through
 * enter. enter reports stray rejections and records a passed busy or memory limit in failure_;
 * after that, no turn runs. State shared with the natives (timers, dirty views, changed kinds,
 * view ids, random source) lives in shared_. flush turns that state into registry notifications
 * and view patches.
 */
#include "runtime/plugin_runtime.hpp"

#include <array>
#include <limits>
#include <utility>

#include "channel/bodies.hpp"
#include "channel/frame.hpp"
#include "common/mebibytes.hpp"
#include "common/standard_error.hpp"
#include "json/writer.hpp"
#include "runtime/engine/thrown_description.hpp"
#include "runtime/natives.hpp"
#include "runtime/natives/seed.hpp"
#include "runtime/outgoing_texts.hpp"
#include "runtime/view_id_checks.hpp"

namespace quorvalent::runtime {
namespace {

using engine::ThrownStyle;
using engine::Value;

// A memory limit too large to count in bytes is no limit.
static_assert(mib_to_bytes(std::numeric_limits<std::uint64_t>::max()) == engine::MemoryMeter::unbounded);

constexpr std::string_view top_level_wait_text =
    "a plugin's modules cannot wait at their top level; wait inside activate instead";
constexpr std::string_view unhandled_rejection_text = "a promise failed and nothing caught it: ";

// The caller has already written the member name; this writes its value as a JSON array of
// strings.
void write_strings(json::Writer& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const std::string& text : texts) out.string(text);
  out.end_array();
}

// The argument of the configure turn. An absent data dir or command list becomes null. Declared
// settings are inserted as raw JSON, or null when empty.
std::string configuration_json(std::string_view name, const channel::LoadSpec& spec) {
  json::Writer out;
  out.begin_object().member("plugin").string(name).member("id").string(spec.id);
  write_strings(out.member("grants"), spec.grants);
  out.member("viewBase").number(spec.view_base);
  out.member("dataDir");
  if (spec.data_dir)
    out.string(*spec.data_dir);
  else
    out.null();
  out.member("commands");
  if (spec.declared.commands)
    write_strings(out, *spec.declared.commands);
  else
    out.null();
  out.member("settings")
      .raw(spec.declared.settings.empty() ? std::string_view("null") : std::string_view(spec.declared.settings));
  out.end_object();
  return std::move(out).text();
}

// Only the first non-whitespace byte is checked; empty or all-whitespace text is not an object.
bool is_json_object(std::string_view json) {
  const auto first = json.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && json[first] == '{';
}

}  // namespace

// Construction cannot fail; the fallible setup is in start. Errors reported by jobs during
// ordinary turns are logged with the plugin's name in front.
PluginRuntime::PluginRuntime(Key, std::string name, OutgoingSink sink, PreludeCode prelude, const engine::Clock& clock)
    : name_(std::move(name)),
      clock_(clock),
      shared_(clock, std::move(sink)),
      loader_(std::move(prelude)),
      turn_rules_{ThrownStyle::debug, [this](std::string error) { log(name_ + ": " + error); }, engine::Timing::timed} {
}

PluginRuntime::~PluginRuntime() = default;

Result<std::unique_ptr<PluginRuntime>> PluginRuntime::create(std::string name, OutgoingSink sink, PreludeCode prelude,
                                                             const engine::Clock& clock) {
  // The runtime is returned only after start succeeds; otherwise it is destroyed here and the
  // error passed on.
  auto runtime = std::make_unique<PluginRuntime>(Key{}, std::move(name), std::move(sink), std::move(prelude), clock);
  if (auto started = runtime->start(); !started) return fail(started.error());
  return runtime;
}

Result<void> PluginRuntime::start() {
  auto made = engine::Engine::create(clock_);
  if (!made) return fail("the JavaScript runtime cannot start: " + made.error());
  engine_ = std::move(made.value());
  shared_.memory = &engine_->memory();
  shared_.busy = &engine_->busy();
  // The largest body a plugin message may have: the frame limit minus the envelope of an empty
  // plugin message, or 0 if the envelope alone fills a frame.
  const std::size_t envelope = channel::plugin_message_body(name_, "").size();
  shared_.largest_message = channel::kMaxFrameBytes > envelope ? channel::kMaxFrameBytes - envelope : 0;
  loader_.install(engine_->runtime(), &engine_->memory());
  // Rejections are tracked from here on, so those raised while the prelude runs are reported too.
  JS_SetHostPromiseRejectionTracker(engine_->runtime(), &PluginRuntime::rejection_tracker, this);
  JSContext* context = engine_->context();

  if (auto bound = bind_natives(context, shared_); !bound) return fail(bound.error());

  // The prelude runs outside any turn: neither meter limits it (the memory limit is unbounded
  // until the first load).
  bool job_failed = false;
  // Errors of the prelude's jobs are not logged; they only set job_failed, which fails start
  // below.
  const engine::DoorRules prelude_rules{ThrownStyle::debug, [&](std::string) { job_failed = true; },
                                        engine::Timing::untimed};
  engine::Passage imported = engine::enter(
      *engine_, prelude_rules, [context] { return Value::take(context, JS_LoadModule(context, "", "quorvalent")); });
  report_unhandled_rejections();
  if (imported.thrown) return fail("the prelude: " + *imported.thrown);
  // Importing a module yields a promise; a rejected one means the prelude failed without a
  // synchronous throw.
  if (JS_PromiseState(context, imported.result.get()) == JS_PROMISE_REJECTED) {
    Value reason = Value::take(context, JS_PromiseResult(context, imported.result.get()));
    return fail("the prelude: " + describe_thrown(reason, ThrownStyle::debug));
  }
  if (job_failed) return fail("the prelude failed");

  Value global = Value::take(context, JS_GetGlobalObject(context));
  Value glue = global.property("__glue");
  if (glue.is_exception()) {
    return fail("the prelude has no glue: " + describe_thrown(Value::exception(context), ThrownStyle::debug));
  }
  if (!glue.is_object()) {
    return fail("the prelude has no glue: __glue is " + describe_thrown(glue, ThrownStyle::debug) + ", not an object");
  }
  // The global property is removed once read; the runtime keeps its reference in glue_.
  global.delete_property("__glue");
  Result<Glue> read = Glue::read(std::move(glue));
  if (!read) return fail("the prelude has no glue: " + read.error());
  glue_ = std::move(*read);
  return {};
}

// ---- Turns -------------------------------------------------------------------------------

engine::Passage PluginRuntime::enter(const std::function<Value()>& body) {
  engine::Passage passage = engine::enter(*engine_, turn_rules_, body);
  report_unhandled_rejections();
  // Taken before check_limits, so the stack is printed only by the turn that sets failure_, not by
  // later turns.
  const bool was_running = !failure_;
  check_limits(passage.limit);
  // The frames say only why the plugin stopped; its author learns where from standard error.
  if (was_running && failure_ && passage.stop_stack) {
    std::string_view stack = *passage.stop_stack;
    while (!stack.empty() && stack.back() == '\n') stack.remove_suffix(1);
    print_error(failure_->message + ", at:\n" + std::string(stack));
  }
  return passage;
}

void PluginRuntime::report_unhandled_rejections() {
  // The list is emptied even when over a limit, so those rejections are dropped, not reported on a
  // later turn.
  auto rejections = std::exchange(unhandled_rejections_, {});
  if (engine_->over_limit()) return;
  for (const auto& [promise, reason] : rejections) {
    log(std::string(unhandled_rejection_text) + describe_thrown(reason, ThrownStyle::report));
  }
}

engine::Passage PluginRuntime::turn(const GlueFunction& function, std::initializer_list<JSValueConst> arguments) {
  // After a limit stop, or without glue, no JavaScript runs and an empty passage is returned.
  if (failure_ || !glue_.object.is_object()) return {};
  engine::Passage passage = enter([&] { return function.function.call(glue_.object.get(), arguments); });
  // After the jobs' own errors, and only while the plugin runs.
  if (passage.thrown && !failure_) log(name_ + " failed in " + function.name + ": " + *passage.thrown);
  return passage;
}

void PluginRuntime::check_limits(std::optional<engine::LimitPassed> passed) {
  // Only the first limit passed is recorded; its message then answers every later load and
  // evaluation.
  if (failure_ || !passed) return;
  if (*passed == engine::LimitPassed::busy) {
    failure_ = channel::StopReport{
        channel::StopReason::busy,
        name_ + " ran JavaScript for more than " + std::to_string(engine_->busy().limit_ms()) + " ms without a break"};
  } else {
    failure_ = channel::StopReport{
        channel::StopReason::memory,
        name_ + " used more than its " + std::to_string(whole_mib(engine_->memory().limit())) + " MiB of memory"};
  }
  // Clearing timers, dirty views and both deadlines leaves next_deadline nothing to report and
  // tick nothing to do.
  shared_.timers.clear_all();
  shared_.dirty_views.clear();
  release_deadline_.reset();
  flush_deadline_.reset();
}

void PluginRuntime::log(std::string text) { shared_.send(log_notification(text)); }

void PluginRuntime::rejection_tracker(JSContext* context, JSValueConst promise, JSValueConst reason, bool is_handled,
                                      void* opaque) {
  // opaque is the PluginRuntime registered in start. The engine calls this both when a rejection
  // has no handler and when a handler is attached later.
  auto& runtime = *static_cast<PluginRuntime*>(opaque);
  auto& pending = runtime.unhandled_rejections_;
  if (is_handled) {
    // A handler came later in the same turn: the rejection was never unhandled.
    std::erase_if(pending,
                  [&](const auto& entry) { return JS_VALUE_GET_PTR(entry.first.get()) == JS_VALUE_GET_PTR(promise); });
    return;
  }
  // While over a limit, new rejections are ignored.
  if (runtime.engine_->over_limit()) return;
  // During a module evaluation only reasons are kept, so evaluate_module can drop the evaluation's
  // own failure before reporting the rest.
  if (runtime.collecting_rejections_) {
    runtime.collected_rejections_.push_back(Value::copy(context, reason));
    return;
  }
  pending.emplace_back(Value::copy(context, promise), Value::copy(context, reason));
}

// ---- Load and unload ---------------------------------------------------------------------

std::optional<std::string> PluginRuntime::evaluate_module(const std::string& name, const std::string& source,
                                                          const GlueFunction& hand_to) {
  if (!glue_.object.is_object()) return "the runtime has no glue";
  // A limit passed earlier in the load (configure, appState): no JavaScript runs again.
  if (failure_) return failure_->message;
  JSContext* context = engine_->context();
  // The evaluation's failures that are not throws: waiting at the top level, or a rejection.
  std::optional<std::string> refusal;
  engine::Passage passage = enter([&]() -> Value {
    // The module is compiled first so that its definition is at hand for reading the namespace
    // after evaluation.
    Value compiled = Value::take(context, JS_Eval(context, source.c_str(), source.size(), name.c_str(),
                                                  JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY));
    if (compiled.is_exception()) return compiled;
    auto* module = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(compiled.get()));
    // The flag is set only around the evaluation call; rejections during it go to
    // collected_rejections_ instead of the pending list.
    collecting_rejections_ = true;
    Value evaluation = Value::take(context, JS_EvalFunction(context, std::move(compiled).release()));
    collecting_rejections_ = false;
    // The evaluation's failure is the load's error. The engine rejects more than one promise
    // with it (the module body's own and the evaluation's); other rejections are reported as usual.
    Value failed_with;
    if (!evaluation.is_exception() && JS_PromiseState(context, evaluation.get()) == JS_PROMISE_REJECTED) {
      failed_with = Value::take(context, JS_PromiseResult(context, evaluation.get()));
    }
    for (const Value& reason : collected_rejections_) {
      // A reason identical to the evaluation's failure is skipped; failed_with has a context only
      // when it was set.
      if (failed_with.context() != nullptr && JS_IsSameValue(context, reason.get(), failed_with.get())) continue;
      log(std::string(unhandled_rejection_text) + describe_thrown(reason, ThrownStyle::report));
    }
    collected_rejections_.clear();
    if (evaluation.is_exception()) return evaluation;
    switch (JS_PromiseState(context, evaluation.get())) {
      // A pending evaluation means the modules wait at their top level, so the load is refused.
      case JS_PROMISE_PENDING: refusal = std::string(top_level_wait_text); return Value();
      case JS_PROMISE_REJECTED: refusal = describe_thrown(failed_with, ThrownStyle::report); return Value();
      default: {
        Value space = Value::take(context, JS_GetModuleNamespace(context, module));
        if (space.is_exception()) return space;
        // A fulfilled evaluation hands the module namespace to the given glue function, such as
        // activate or the settings view.
        return hand_to.function.call(glue_.object.get(), {space.get()});
      }
    }
  });
  // A limit passed during the evaluation takes precedence over the throw or refusal it caused.
  if (failure_) return failure_->message;
  if (passage.thrown) return passage.thrown;
  return refusal;
}

Result<void> PluginRuntime::load(const channel::LoadSpec& spec) {
  if (failure_) return fail(failure_->message);
  // Loading over a loaded plugin first unloads it as a reload, so this load can open a release
  // window.
  if (loaded_) unload(true);
  loaded_ = true;

  // Limits are set anew on each load; before the first load memory is unbounded.
  engine_->memory().set_limit(mib_to_bytes(spec.limits.memory_mb));
  engine_->busy().set_limit_ms(spec.limits.busy_ms);

  ++generation_;
  // Each load's module names carry a query: in generation 3, an entry named main.js is loaded as
  // main.js?v=3, so no compiled module from an earlier load is reused.
  const std::string suffix = "?v=" + std::to_string(generation_);
  loader_.replace_files(spec.files, suffix);
  // The files of earlier loads (their names carry another load's query) are compiled code that
  // nothing runs any more once their instance is unloaded.
  engine_->forget_modules([&](std::string_view name) {
    const std::size_t query = name.find('?');
    return query != std::string_view::npos && name.substr(query) != suffix;
  });

  auto random = random_source_for_seed(spec.seed ? std::optional<std::string_view>(*spec.seed) : std::nullopt);
  // A bad seed or failed system randomness does not fail the load; crypto is turned off and the
  // reason logged.
  if (random) {
    shared_.random.emplace(std::move(random.value()));
  } else {
    shared_.random.reset();
    log(name_ + ": crypto is unavailable: " + random.error());
  }

  // The counter only rises, so ids handed out in earlier loads are not issued again.
  shared_.view_ids.start_above(spec.view_base);
  JSContext* context = engine_->context();
  {
    Value configuration = engine::make_string(context, configuration_json(name_, spec));
    turn(glue_.configure, {configuration.get()});
  }
  {
    // App state whose first non-whitespace byte is not '{' is replaced by {}.
    Value state = engine::make_string(
        context, is_json_object(spec.app_state) ? std::string_view(spec.app_state) : std::string_view("{}"));
    turn(glue_.app_state, {state.get()});
  }

  // Read and cleared here, so only the load right after unload(true) counts as a reload.
  const bool was_reloading = std::exchange(reloading_, false);

  std::optional<std::string> error;
  const std::string entry_name = spec.entry + suffix;
  if (auto source = loader_.source_for(entry_name); !source) {
    error = source.error();
  } else {
    error = evaluate_module(entry_name, *source, glue_.activate);
  }

  // The settings view is evaluated only when the entry module succeeded.
  if (!error && spec.declared.settings_view) {
    const std::string view_name = *spec.declared.settings_view + suffix;
    if (auto source = loader_.source_for(view_name); !source) {
      error = source.error();
    } else if (auto failed = evaluate_module(view_name, *source, glue_.settings_view)) {
      // A limit message is passed on unchanged; other failures are prefixed with the settings
      // view's name.
      error = failure_ ? *failed : "the settings view " + *spec.declared.settings_view + ": " + *failed;
    }
  }

  // After a successful reload a window of reload_window opens, during which flush asks settled
  // whether to release early. A failed reload releases at once.
  if (was_reloading) {
    if (!error) {
      release_deadline_ = clock_.now() + reload_window;
    } else {
      turn(glue_.release, {});
    }
  }
  flush();
  // Set after flush, so the first load's flush sends no changed notification for kinds without a
  // list member.
  has_loaded_ = true;
  if (error) return fail(*error);
  return {};
}

void PluginRuntime::unload(bool reloading) {
  // When failure_ is set, turn runs nothing, but the state below is still cleared.
  turn(glue_.unload, {JS_NewBool(engine_->context(), reloading)});
  loaded_ = false;
  // Kept for the next load, which reads it to know it follows a reload.
  reloading_ = reloading;
  release_deadline_.reset();
  flush_deadline_.reset();
  shared_.dirty_views.clear();
  shared_.changed.clear();
  shared_.timers.clear_all();
}

// ---- Messages, app state, timers ---------------------------------------------------------

void PluginRuntime::message(std::string_view json_text) {
  Value text = engine::make_string(engine_->context(), json_text);
  engine::Passage handled = turn(glue_.message, {text.get()});
  // An agent event does not flush at once. A flush is scheduled agent_event_delay ahead, an
  // existing deadline is not moved, and registry changes are announced now.
  if (!failure_ && message_kind(handled.result) == MessageKind::agent_event) {
    if (!flush_deadline_) flush_deadline_ = clock_.now() + agent_event_delay;
    announce_changed();
    return;
  }
  flush();
}

void PluginRuntime::app_state(std::string_view json_text) {
  {
    Value text = engine::make_string(engine_->context(), json_text);
    turn(glue_.app_state, {text.get()});
  }
  flush();
}

void PluginRuntime::tick() {
  if (failure_) return;
  const TimePoint now = clock_.now();
  // take_due hands each due timer over once; a timer that passes a limit stops the rest below.
  const std::vector<std::uint64_t> due = shared_.timers.take_due(now);
  for (std::uint64_t id : due) {
    if (failure_) break;
    turn(glue_.timer, {JS_NewFloat64(engine_->context(), static_cast<double>(id))});
  }
  // Flushes after any timer ran, or once the agent-event or release deadline has passed.
  if (!due.empty() || (flush_deadline_ && *flush_deadline_ <= now) ||
      (release_deadline_ && *release_deadline_ <= now)) {
    flush();
  }
}

std::optional<PluginRuntime::TimePoint> PluginRuntime::next_deadline() const {
  if (failure_) return std::nullopt;
  // The earliest of the first timer, the flush deadline and the release deadline.
  std::optional<TimePoint> earliest = shared_.timers.first_deadline();
  for (const auto& deadline : {flush_deadline_, release_deadline_}) {
    if (deadline && (!earliest || *deadline < *earliest)) earliest = deadline;
  }
  return earliest;
}

// ---- Flush -------------------------------------------------------------------------------

void PluginRuntime::announce_changed() {
  // Returning before take() leaves changes pending in shared_.changed until the window closes or
  // the plugin runs again.
  if (release_deadline_ || failure_) return;
  const ChangedKinds changed = shared_.changed.take();
  // Kinds with a list member are sent with their list, in table order; the others only say that
  // they changed (after the first load), and the host asks for them itself.
  for (const RegistryKindRow& row : registry_kind_rows) {
    if (row.member.empty() || !changed.has(row.kind)) continue;
    Value kind = engine::make_string(engine_->context(), row.name);
    engine::Passage listed = turn(glue_.list, {kind.get()});
    // A turn that failed, or a list that is not a string, sends nothing for that kind.
    if (failure_ || !listed.result.is_string()) continue;
    auto list = listed.result.to_text();
    if (!list) continue;
    if (row.kind == RegistryKind::views) {
      // A views list naming an id this plugin was never given is not sent.
      if (auto owned = check_views_list(shared_.reader(), *list, shared_.view_ids); !owned) {
        log(name_ + ": the list of views was not sent: " + owned.error());
        continue;
      }
    }
    shared_.send(registry_notification(row.method, row.member, *list));
  }
  for (const RegistryKindRow& row : registry_kind_rows) {
    // Kinds without a list member are announced only once the first load has completed.
    if (row.member.empty() && has_loaded_ && changed.has(row.kind)) shared_.send(changed_notification(row.method));
  }
}

void PluginRuntime::flush() {
  flush_deadline_.reset();

  if (release_deadline_) {
    bool release = true;
    // Before the deadline the plugin is asked through settled, and only an explicit false keeps
    // the window open. At or after the deadline it is released without asking.
    if (clock_.now() < *release_deadline_) {
      // A throw leaves the result undefined, which closes the window.
      engine::Passage settled = turn(glue_.settled, {});
      if (JS_IsBool(settled.result.get()) && !JS_ToBool(engine_->context(), settled.result.get())) {
        release = false;
      }
    }
    if (release && !failure_) {
      release_deadline_.reset();
      turn(glue_.release, {});
    }
  }

  announce_changed();
  // Renders can mark more views dirty, so up to render_passes rounds run. Each round takes the
  // current set and leaves new marks for the next.
  for (int pass = 0; pass < render_passes; ++pass) {
    if (failure_ || shared_.dirty_views.empty()) return;
    const std::set<std::uint64_t> views = std::exchange(shared_.dirty_views, {});
    // While the release window is open, views are rendered with commit false.
    const bool commit = !release_deadline_;
    for (std::uint64_t id : views) {
      // Ids never handed to this plugin are not rendered.
      if (!shared_.view_ids.owns(id)) continue;
      engine::Passage rendered = turn(glue_.render, {JS_NewFloat64(engine_->context(), static_cast<double>(id)),
                                                     JS_NewBool(engine_->context(), commit)});
      if (failure_) return;
      if (!rendered.result.is_string()) continue;
      auto params = rendered.result.to_text();
      if (!params || params->empty()) continue;
      // A patch is sent only if it names the view it was rendered for.
      if (patch_view_id(*params) != id) {
        log(name_ + ": a patch for view " + std::to_string(id) + " named another view; it was not sent");
        continue;
      }
      shared_.send(patch_notification(*params));
    }
    // Renders can change registries, so changes are announced after each round.
    announce_changed();
  }
}

}  // namespace quorvalent::runtime
