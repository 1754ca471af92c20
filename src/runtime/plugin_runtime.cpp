#include "runtime/plugin_runtime.hpp"

#include <array>
#include <limits>
#include <utility>

#include "common/mebibytes.hpp"
#include "json/writer.hpp"
#include "runtime/engine/turn.hpp"
#include "runtime/error_description.hpp"
#include "runtime/natives.hpp"
#include "runtime/natives/seed.hpp"
#include "runtime/outgoing_texts.hpp"

namespace quorvalent::runtime {
namespace {

using engine::Value;

// A memory limit too large to count in bytes is no limit.
static_assert(mib_to_bytes(std::numeric_limits<std::uint64_t>::max()) == engine::MemoryMeter::unbounded);

constexpr std::string_view top_level_wait_text =
    "a plugin's modules cannot wait at their top level; wait inside activate instead";

struct RegistryAnnouncement {
  RegistryKind kind;
  std::string_view method;
  std::string_view member;
};

constexpr std::array<RegistryAnnouncement, 6> registry_announcements = {{
    {RegistryKind::views, "ui/views", "views"},
    {RegistryKind::commands, "ui/commands", "commands"},
    {RegistryKind::slash, "ui/slash", "commands"},
    {RegistryKind::tool_renderers, "ui/tool_renderers", "renderers"},
    {RegistryKind::mentions, "ui/mentions", "mentions"},
    {RegistryKind::palette, "ui/palette", "providers"},
}};

void write_strings(json::Writer& out, const std::vector<std::string>& texts) {
  out.begin_array();
  for (const std::string& text : texts) out.string(text);
  out.end_array();
}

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

bool is_json_object(std::string_view json) {
  const auto first = json.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && json[first] == '{';
}

}  // namespace

PluginRuntime::PluginRuntime(Key, std::string name, OutgoingSink sink, PreludeCode prelude, const engine::Clock& clock)
    : name_(std::move(name)), clock_(clock), shared_(clock, std::move(sink)), loader_(std::move(prelude)) {}

PluginRuntime::~PluginRuntime() = default;

Result<std::unique_ptr<PluginRuntime>> PluginRuntime::create(std::string name, OutgoingSink sink, PreludeCode prelude,
                                                             const engine::Clock& clock) {
  auto runtime = std::make_unique<PluginRuntime>(Key{}, std::move(name), std::move(sink), std::move(prelude), clock);
  if (auto started = runtime->start(); !started) return fail(started.error());
  return runtime;
}

Result<void> PluginRuntime::start() {
  auto made = engine::Engine::create(clock_);
  if (!made) return fail("the JavaScript runtime cannot start: " + made.error());
  engine_ = std::move(made.value());
  loader_.install(engine_->runtime(), &engine_->memory());
  JS_SetHostPromiseRejectionTracker(engine_->runtime(), &PluginRuntime::rejection_tracker, this);
  JSContext* context = engine_->context();

  if (auto bound = bind_natives(context, shared_); !bound) return fail(bound.error());

  // The prelude runs outside any turn: neither meter limits it.
  Value imported = Value::take(context, JS_LoadModule(context, "", "quorvalent"));
  if (imported.is_exception()) {
    Value error = Value::exception(context);
    return fail("the prelude: " + describe_thrown(context, error.get(), ThrownStyle::debug));
  }
  bool job_failed = false;
  engine::drain_jobs(*engine_, [&](Value) { job_failed = true; });
  if (JS_PromiseState(context, imported.get()) == JS_PROMISE_REJECTED) {
    Value reason = Value::take(context, JS_PromiseResult(context, imported.get()));
    return fail("the prelude: " + describe_thrown(context, reason.get(), ThrownStyle::debug));
  }
  if (job_failed) return fail("the prelude failed");

  Value global = Value::take(context, JS_GetGlobalObject(context));
  Value glue = global.property("__glue");
  if (glue.is_exception()) {
    Value error = Value::exception(context);
    return fail("the prelude has no glue: " + describe_thrown(context, error.get(), ThrownStyle::debug));
  }
  if (!glue.is_object()) {
    return fail("the prelude has no glue: __glue is " + describe_thrown(context, glue.get(), ThrownStyle::debug) +
                ", not an object");
  }
  JSAtom glue_atom = JS_NewAtom(context, "__glue");
  JS_DeleteProperty(context, global.get(), glue_atom, 0);
  JS_FreeAtom(context, glue_atom);
  glue_ = std::move(glue);
  return {};
}

// ---- Turns -------------------------------------------------------------------------------

void PluginRuntime::drain_jobs(engine::Turn& turn) {
  turn.drain_jobs(
      [this](Value error) { log(name_ + ": " + describe_thrown(error.context(), error.get(), ThrownStyle::plain)); });
}

PluginRuntime::TurnOutcome PluginRuntime::turn(const char* what, std::initializer_list<JSValueConst> arguments) {
  if (failure_ || !glue_.is_object()) return {};
  JSContext* context = engine_->context();
  engine::Turn turn(*engine_);
  TurnOutcome outcome;
  outcome.result = glue_.property(what);
  if (!outcome.result.is_exception()) outcome.result = outcome.result.call(glue_.get(), arguments);
  std::optional<std::string> error;
  if (outcome.result.is_exception()) {
    outcome.threw = true;
    Value thrown = Value::exception(context);
    // Past a limit the exception is the interruption itself, and the limit is what gets told.
    if (!engine_->over_limit()) error = describe_thrown(context, thrown.get(), ThrownStyle::debug);
  }
  drain_jobs(turn);
  check_limits(turn.finish());
  if (error && !failure_) log(name_ + " failed in " + what + ": " + *error);
  return outcome;
}

void PluginRuntime::check_limits(std::optional<engine::LimitPassed> passed) {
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
  shared_.timers.clear_all();
  shared_.dirty_views.clear();
  release_deadline_.reset();
  flush_deadline_.reset();
}

void PluginRuntime::log(std::string text) { shared_.sink(log_notification(text)); }

void PluginRuntime::rejection_tracker(JSContext* context, JSValueConst, JSValueConst reason, bool is_handled,
                                      void* opaque) {
  auto& runtime = *static_cast<PluginRuntime*>(opaque);
  if (is_handled || runtime.engine_->over_limit()) return;
  if (runtime.collecting_rejections_) {
    runtime.collected_rejections_.push_back(Value::copy(context, reason));
    return;
  }
  runtime.log("a promise failed and nothing caught it: " + describe_thrown(context, reason, ThrownStyle::plain));
}

// ---- Load and unload ---------------------------------------------------------------------

std::optional<std::string> PluginRuntime::evaluate_module(const std::string& name, const std::string& source,
                                                          const char* hand_to) {
  if (!glue_.is_object()) return "the runtime has no glue";
  JSContext* context = engine_->context();
  engine::Turn turn(*engine_);
  std::optional<std::string> error;
  auto take_error = [&](ThrownStyle style) {
    Value thrown = Value::exception(context);
    error = describe_thrown(context, thrown.get(), style);
  };

  Value compiled = Value::take(context, JS_Eval(context, source.c_str(), source.size(), name.c_str(),
                                                JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY));
  if (compiled.is_exception()) {
    take_error(ThrownStyle::debug);
  } else {
    auto* module = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(compiled.get()));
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
      if (failed_with.context() != nullptr && JS_IsSameValue(context, reason.get(), failed_with.get())) continue;
      log("a promise failed and nothing caught it: " + describe_thrown(context, reason.get(), ThrownStyle::plain));
    }
    collected_rejections_.clear();
    if (evaluation.is_exception()) {
      take_error(ThrownStyle::debug);
    } else {
      switch (JS_PromiseState(context, evaluation.get())) {
        case JS_PROMISE_PENDING: error = std::string(top_level_wait_text); break;
        case JS_PROMISE_REJECTED: error = describe_thrown(context, failed_with.get(), ThrownStyle::plain); break;
        default: {
          Value space = Value::take(context, JS_GetModuleNamespace(context, module));
          Value handed = space.is_exception() ? std::move(space) : glue_.property(hand_to);
          if (!handed.is_exception()) handed = handed.call(glue_.get(), {space.get()});
          if (handed.is_exception()) take_error(ThrownStyle::debug);
        }
      }
    }
  }
  if (engine_->over_limit()) error.reset();
  drain_jobs(turn);
  check_limits(turn.finish());
  if (failure_) return failure_->message;
  return error;
}

Result<void> PluginRuntime::load(const channel::LoadSpec& spec) {
  if (failure_) return fail(failure_->message);
  if (loaded_) unload(true);
  loaded_ = true;

  engine_->memory().set_limit(mib_to_bytes(spec.limits.memory_mb));
  engine_->busy().set_limit_ms(spec.limits.busy_ms);

  loader_.replace_files(spec.files);
  ++generation_;

  auto random = random_source_for_seed(spec.seed ? std::optional<std::string_view>(*spec.seed) : std::nullopt);
  if (random) {
    shared_.random.emplace(std::move(random.value()));
  } else {
    shared_.random.reset();
    log(name_ + ": crypto is unavailable: " + random.error());
  }

  JSContext* context = engine_->context();
  {
    Value configuration = engine::make_string(context, configuration_json(name_, spec));
    turn("configure", {configuration.get()});
  }
  {
    Value state = engine::make_string(
        context, is_json_object(spec.app_state) ? std::string_view(spec.app_state) : std::string_view("{}"));
    turn("appState", {state.get()});
  }

  const bool was_reloading = std::exchange(reloading_, false);
  const std::string suffix = "?v=" + std::to_string(generation_);

  std::optional<std::string> error;
  const std::string entry_name = spec.entry + suffix;
  if (auto source = loader_.source_for(entry_name); !source) {
    error = source.error();
  } else {
    error = evaluate_module(entry_name, *source, "activate");
  }

  if (!error && spec.declared.settings_view) {
    const std::string view_name = *spec.declared.settings_view + suffix;
    if (auto source = loader_.source_for(view_name); !source) {
      error = source.error();
    } else if (auto failed = evaluate_module(view_name, *source, "settingsView")) {
      error = failure_ ? *failed : "the settings view " + *spec.declared.settings_view + ": " + *failed;
    }
  }

  if (was_reloading) {
    if (!error) {
      release_deadline_ = clock_.now() + reload_window;
    } else {
      turn("release", {});
    }
  }
  flush();
  has_loaded_ = true;
  if (error) return fail(*error);
  return {};
}

void PluginRuntime::unload(bool reloading) {
  turn("unload", {JS_NewBool(engine_->context(), reloading)});
  loaded_ = false;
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
  TurnOutcome outcome = turn("message", {text.get()});
  if (!outcome.threw && !failure_) {
    double kind = 0;
    if (JS_IsNumber(outcome.result.get())) JS_ToFloat64(engine_->context(), &kind, outcome.result.get());
    if (kind == 1) {
      if (!flush_deadline_) flush_deadline_ = clock_.now() + agent_event_delay;
      announce_changed();
      return;
    }
  }
  flush();
}

void PluginRuntime::app_state(std::string_view json_text) {
  {
    Value text = engine::make_string(engine_->context(), json_text);
    turn("appState", {text.get()});
  }
  flush();
}

void PluginRuntime::tick() {
  if (failure_) return;
  const TimePoint now = clock_.now();
  const std::vector<std::uint64_t> due = shared_.timers.take_due(now);
  for (std::uint64_t id : due) {
    if (failure_) break;
    turn("timer", {JS_NewFloat64(engine_->context(), static_cast<double>(id))});
  }
  if (!due.empty() || (flush_deadline_ && *flush_deadline_ <= now) ||
      (release_deadline_ && *release_deadline_ <= now)) {
    flush();
  }
}

std::optional<PluginRuntime::TimePoint> PluginRuntime::next_deadline() const {
  if (failure_) return std::nullopt;
  std::optional<TimePoint> earliest = shared_.timers.first_deadline();
  for (const auto& deadline : {flush_deadline_, release_deadline_}) {
    if (deadline && (!earliest || *deadline < *earliest)) earliest = deadline;
  }
  return earliest;
}

// ---- Flush -------------------------------------------------------------------------------

void PluginRuntime::announce_changed() {
  if (release_deadline_ || failure_) return;
  const ChangedKinds changed = shared_.changed.take();
  for (const RegistryAnnouncement& announcement : registry_announcements) {
    if (!changed.has(announcement.kind)) continue;
    Value kind = engine::make_string(engine_->context(), registry_kind_name(announcement.kind));
    TurnOutcome listed = turn("list", {kind.get()});
    if (failure_ || !listed.result.is_string()) continue;
    if (auto list = listed.result.to_text()) {
      shared_.sink(registry_notification(announcement.method, announcement.member, *list));
    }
  }
  if (has_loaded_ && changed.has(RegistryKind::tools)) shared_.sink(changed_notification("host/tools.changed"));
  if (has_loaded_ && changed.has(RegistryKind::agents)) shared_.sink(changed_notification("host/agents.changed"));
}

void PluginRuntime::flush() {
  flush_deadline_.reset();

  if (release_deadline_) {
    bool release = true;
    if (clock_.now() < *release_deadline_) {
      TurnOutcome settled = turn("settled", {});
      if (!settled.threw && JS_IsBool(settled.result.get()) && !JS_ToBool(engine_->context(), settled.result.get())) {
        release = false;
      }
    }
    if (release && !failure_) {
      release_deadline_.reset();
      turn("release", {});
    }
  }

  announce_changed();
  for (int pass = 0; pass < render_passes; ++pass) {
    if (failure_ || shared_.dirty_views.empty()) return;
    const std::set<std::uint64_t> views = std::exchange(shared_.dirty_views, {});
    const bool commit = !release_deadline_;
    for (std::uint64_t id : views) {
      TurnOutcome rendered = turn("render", {JS_NewFloat64(engine_->context(), static_cast<double>(id)),
                                             JS_NewBool(engine_->context(), commit)});
      if (failure_) return;
      if (!rendered.result.is_string()) continue;
      auto params = rendered.result.to_text();
      if (params && !params->empty()) shared_.sink(patch_notification(*params));
    }
    announce_changed();
  }
}

}  // namespace quorvalent::runtime
