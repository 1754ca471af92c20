// Runs the prelude's JavaScript tests (tests/prelude/*.test.js) on the engine. Every case gets
// a fresh engine runtime: the fake host (support/host.js) binds the natives as JavaScript
// functions (all but __feature, which loads modules, and the views' diff and element factory: those are
// bound here), the bundled prelude is
// evaluated as the module `quorvalent` with its private modules served from the embedded table,
// its glue is handed to the host, and the test file is evaluated as a module. Each case is one
// GoogleTest test, so CTest reports them one by one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "prelude/prelude_modules.hpp"
#include "prelude/prelude_source.hpp"
#include "quickjs.h"
#include "runtime/engine/value.hpp"
#include "runtime/loader/feature_module.hpp"
#include "runtime/loader/module_resolution.hpp"
#include "runtime/view_diff_native.hpp"
#include "runtime/view_elements_native.hpp"

namespace {

namespace fs = std::filesystem;
using quorvalent::runtime::engine::Value;

const fs::path kPreludeFolder = fs::path(QPH_SOURCE_DIR) / "src" / "prelude";

std::optional<std::string> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

constexpr std::string_view kSourcesDirective = "// @prelude sources";

struct Rejection {
  JSValue promise;
  std::string text;
};

// One engine runtime and context with the fake host, the prelude and one test file loaded.
class Session {
 public:
  Session() : runtime_(JS_NewRuntime()), context_(nullptr) {
    JS_SetMaxStackSize(runtime_, 1024 * 1024);
    JS_SetModuleLoaderFunc(runtime_, &Session::normalize_module, &Session::load_module, this);
    JS_SetHostPromiseRejectionTracker(runtime_, &Session::track_rejection, this);
    context_ = JS_NewContext(runtime_);
    JS_SetContextOpaque(context_, this);
  }
  ~Session() {
    for (auto& waiter : idle_waiters_) JS_FreeValue(context_, waiter);
    for (auto& rejection : rejections_) JS_FreeValue(context_, rejection.promise);
    JS_FreeContext(context_);
    JS_FreeRuntime(runtime_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Empty on success, else what went wrong.
  std::string load(const fs::path& test_file) {
    const fs::path support = test_file.parent_path() / "support" / "host.js";
    auto host = read_file(support);
    if (!host) return "cannot read " + support.string();
    install_test_natives();
    if (auto error = eval_script(*host, support.string()); !error.empty()) return error;

    auto test = read_file(test_file);
    if (!test) return "cannot read " + test_file.string();

    // A test file that reaches into the prelude's own modules runs on the unbundled sources,
    // so that it shares their module instances; every other file runs on the bundle.
    std::string prelude_error;
    sources_ = test->starts_with(kSourcesDirective);
    if (sources_) {
      const fs::path index = kPreludeFolder / "index.js";
      auto source = read_file(index);
      if (!source) return "cannot read " + index.string();
      prelude_error = eval_module(*source, index.generic_string());
    } else {
      prelude_error = eval_module(std::string(quorvalent::prelude::prelude_source()), "quorvalent");
    }
    if (!prelude_error.empty()) return "the prelude: " + prelude_error;
    if (auto error = eval_script("host.takeGlue();", "<glue>"); !error.empty()) return error;
    return eval_module(*test, test_file.generic_string());
  }

  std::vector<std::string> case_names() {
    std::vector<std::string> names;
    JSValue list = JS_Eval(context_, "host.caseNames()", 16, "<cases>", JS_EVAL_TYPE_GLOBAL);
    const auto length = property_u32(list, "length");
    for (uint32_t i = 0; i < length; i++) {
      JSValue name = JS_GetPropertyUint32(context_, list, i);
      names.push_back(to_string(name));
      JS_FreeValue(context_, name);
    }
    JS_FreeValue(context_, list);
    return names;
  }

  // Empty when the case passed, else its failure.
  std::string run(const std::string& name) {
    JSValue global = JS_GetGlobalObject(context_);
    JSValue host = JS_GetPropertyStr(context_, global, "host");
    JSValue run_case = JS_GetPropertyStr(context_, host, "runCase");
    JSValue arg = JS_NewStringLen(context_, name.data(), name.size());
    JSValue promise = JS_Call(context_, run_case, host, 1, &arg);
    JS_FreeValue(context_, arg);
    JS_FreeValue(context_, run_case);
    JS_FreeValue(context_, host);
    JS_FreeValue(context_, global);
    if (JS_IsException(promise)) return "the case did not start: " + take_exception();

    std::string failure = settle(promise);
    JS_FreeValue(context_, promise);
    if (failure.empty() && !job_errors_.empty()) {
      failure = "a job threw: " + job_errors_.front();
    }
    if (failure.empty() && !rejections_.empty()) {
      failure = "a promise failed and nothing caught it: " + rejections_.front().text;
    }
    return failure;
  }

 private:
  // Drives the job queue and the idle waiters until the promise settles.
  std::string settle(JSValue promise) {
    for (;;) {
      drain_jobs();
      const auto state = JS_PromiseState(context_, promise);
      if (state == JS_PROMISE_FULFILLED) return {};
      if (state == JS_PROMISE_REJECTED) {
        JSValue reason = JS_PromiseResult(context_, promise);
        std::string text = describe(reason);
        JS_FreeValue(context_, reason);
        return text;
      }
      if (idle_waiters_.empty()) return "the case waits for something that never comes";
      JSValue resolve = idle_waiters_.front();
      idle_waiters_.erase(idle_waiters_.begin());
      JSValue result = JS_Call(context_, resolve, JS_UNDEFINED, 0, nullptr);
      JS_FreeValue(context_, result);
      JS_FreeValue(context_, resolve);
    }
  }

  void drain_jobs() {
    for (;;) {
      JSContext* job_context = nullptr;
      const int ran = JS_ExecutePendingJob(runtime_, &job_context);
      if (ran == 0) return;
      if (ran < 0) job_errors_.push_back(take_exception());
    }
  }

  std::string eval_script(const std::string& text, const std::string& name) {
    JSValue result = JS_Eval(context_, text.c_str(), text.size(), name.c_str(), JS_EVAL_TYPE_GLOBAL);
    if (JS_IsException(result)) return take_exception();
    JS_FreeValue(context_, result);
    return {};
  }

  std::string eval_module(const std::string& text, const std::string& name) {
    JSValue result = JS_Eval(context_, text.c_str(), text.size(), name.c_str(), JS_EVAL_TYPE_MODULE);
    if (JS_IsException(result)) return take_exception();
    drain_jobs();
    std::string error;
    if (JS_PromiseState(context_, result) == JS_PROMISE_REJECTED) {
      JSValue reason = JS_PromiseResult(context_, result);
      error = describe(reason);
      JS_FreeValue(context_, reason);
    }
    JS_FreeValue(context_, result);
    return error;
  }

  // Relative imports from the bundle resolve among its private modules, as in a plugin runtime;
  // every other relative import is a file next to the importing one.
  static char* normalize_module(JSContext* ctx, const char* base, const char* specifier, void*) {
    namespace runtime = quorvalent::runtime;
    const std::string_view wanted(specifier);
    quorvalent::Result<std::string> name = std::string(wanted);
    if (wanted.starts_with("./") || wanted.starts_with("../")) {
      name = runtime::is_prelude_module(base)
                 ? runtime::resolve_module({}, base, wanted, quorvalent::prelude::prelude_module_sources())
                 : runtime::join_module_path(base, wanted, "the file system");
    }
    if (!name) {
      JS_ThrowReferenceError(ctx, "%s", name.error().c_str());
      return nullptr;
    }
    auto* copy = static_cast<char*>(js_malloc(ctx, name->size() + 1));
    if (copy != nullptr) std::memcpy(copy, name->c_str(), name->size() + 1);
    return copy;
  }

  // The packages the prelude imports by their bare names, where the bundler finds them.
  static fs::path module_path(std::string_view name) {
    if (name == "htm") return fs::path(QPH_SOURCE_DIR) / "plugins" / "node_modules" / "htm" / "dist" / "htm.mjs";
    return fs::path(name);
  }

  static std::optional<std::string> module_text(const char* name) {
    // whatwg-url is CommonJS, which only the bundler reads: a run on the sources takes it from the
    // bundle's url feature.
    if (std::string_view(name) == "whatwg-url")
      return std::string(
          "import url from \"quorvalent/prelude/features/url.js\";\n"
          "export const { URL, URLSearchParams } = url.state();\n");
    if (!quorvalent::runtime::is_prelude_module(name)) return read_file(module_path(name));
    const auto* own = quorvalent::runtime::find_builtin(quorvalent::prelude::prelude_module_sources(), name);
    if (own == nullptr) return std::nullopt;
    return std::string(own->source);
  }

  // __feature(name), as the runtime binds it: the bundle's feature module, or in a run on the
  // sources the file src/prelude/features/<name>.js, whose module the sources' own imports share.
  static JSValue load_feature(JSContext* ctx, JSValueConst, int count, JSValueConst* arguments) {
    namespace runtime = quorvalent::runtime;
    auto* self = static_cast<Session*>(JS_GetContextOpaque(ctx));
    if (count < 1 || !JS_IsString(arguments[0])) return JS_ThrowTypeError(ctx, "__feature takes a string");
    auto name = Value::copy(ctx, arguments[0]).to_text();
    if (!name) return JS_EXCEPTION;
    if (!runtime::is_feature_name(*name)) return JS_ThrowTypeError(ctx, "no feature is named %s", name->c_str());
    const std::string loader =
        self->sources_ ? (kPreludeFolder / "load" / *name).generic_string() : "quorvalent/prelude/load/" + *name;
    return runtime::load_module_namespace(ctx, loader, "../features/" + *name + ".js").release();
  }

  static JSModuleDef* load_module(JSContext* ctx, const char* name, void*) {
    auto text = module_text(name);
    if (!text) {
      JS_ThrowReferenceError(ctx, "could not load module %s", name);
      return nullptr;
    }
    // The prelude imports JSON data files, which its bundler turns into a default export.
    if (std::string_view(name).ends_with(".json")) text = "export default " + *text + ";";
    JSValue compiled = JS_Eval(ctx, text->c_str(), text->size(), name, JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
    if (JS_IsException(compiled)) return nullptr;
    auto* module = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(compiled));
    JS_FreeValue(ctx, compiled);
    return module;
  }

  static void track_rejection(JSContext* ctx, JSValueConst promise, JSValueConst reason, bool is_handled,
                              void* opaque) {
    auto* self = static_cast<Session*>(opaque);
    auto& list = self->rejections_;
    if (is_handled) {
      auto found = std::find_if(list.begin(), list.end(), [&](const Rejection& r) {
        return JS_VALUE_GET_PTR(r.promise) == JS_VALUE_GET_PTR(promise);
      });
      if (found != list.end()) {
        JS_FreeValue(ctx, found->promise);
        list.erase(found);
      }
      return;
    }
    list.push_back({JS_DupValue(ctx, promise), self->describe(reason)});
  }

  // host.idle(): a promise the runner resolves once every pending job has run.
  static JSValue idle(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    auto* self = static_cast<Session*>(JS_GetContextOpaque(ctx));
    JSValue resolving[2];
    JSValue promise = JS_NewPromiseCapability(ctx, resolving);
    if (JS_IsException(promise)) return promise;
    self->idle_waiters_.push_back(resolving[0]);
    JS_FreeValue(ctx, resolving[1]);
    return promise;
  }

  // host.takeFailures(): the job errors and unhandled rejections so far, which the case then
  // owns; the runner fails a case that leaves any behind.
  static JSValue take_failures(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    auto* self = static_cast<Session*>(JS_GetContextOpaque(ctx));
    JSValue list = JS_NewArray(ctx);
    uint32_t at = 0;
    for (auto& text : self->job_errors_) {
      JS_SetPropertyUint32(ctx, list, at++, JS_NewStringLen(ctx, text.data(), text.size()));
    }
    for (auto& rejection : self->rejections_) {
      JS_SetPropertyUint32(ctx, list, at++, JS_NewStringLen(ctx, rejection.text.data(), rejection.text.size()));
      JS_FreeValue(ctx, rejection.promise);
    }
    self->job_errors_.clear();
    self->rejections_.clear();
    return list;
  }

  void install_test_natives() {
    JSValue global = JS_GetGlobalObject(context_);
    JS_SetPropertyStr(context_, global, "__test_idle", JS_NewCFunction(context_, &Session::idle, "idle", 0));
    JS_SetPropertyStr(context_, global, "__test_take_failures",
                      JS_NewCFunction(context_, &Session::take_failures, "takeFailures", 0));
    JS_SetPropertyStr(context_, global, "__feature", JS_NewCFunction(context_, &Session::load_feature, "__feature", 1));
    JS_FreeValue(context_, global);
    // The views' diff and element factory are the runtime's own.
    if (!quorvalent::runtime::bind_view_natives(context_).ok()) std::abort();
    if (!quorvalent::runtime::bind_view_element_natives(context_).ok()) std::abort();
  }

  std::string take_exception() {
    JSValue exception = JS_GetException(context_);
    std::string text = describe(exception);
    JS_FreeValue(context_, exception);
    return text;
  }

  std::string describe(JSValueConst value) {
    std::string text = to_string(value);
    if (JS_IsObject(value)) {
      JSValue stack = JS_GetPropertyStr(context_, value, "stack");
      if (JS_IsString(stack)) {
        text += '\n';
        text += to_string(stack);
      }
      JS_FreeValue(context_, stack);
    }
    return text;
  }

  std::string to_string(JSValueConst value) {
    size_t length = 0;
    const char* chars = JS_ToCStringLen(context_, &length, value);
    if (chars == nullptr) {
      JS_FreeValue(context_, JS_GetException(context_));
      return "(a value without a text)";
    }
    std::string text(chars, length);
    JS_FreeCString(context_, chars);
    return text;
  }

  uint32_t property_u32(JSValueConst object, const char* name) {
    JSValue value = JS_GetPropertyStr(context_, object, name);
    uint32_t number = 0;
    JS_ToUint32(context_, &number, value);
    JS_FreeValue(context_, value);
    return number;
  }

  JSRuntime* runtime_;
  JSContext* context_;
  bool sources_ = false;  // the test runs on the prelude's sources, not the bundle
  std::vector<JSValue> idle_waiters_;
  std::vector<std::string> job_errors_;
  std::vector<Rejection> rejections_;
};

class JsCase : public testing::Test {
 public:
  JsCase(fs::path file, std::string name) : file_(std::move(file)), name_(std::move(name)) {}
  void TestBody() override {
    Session session;
    const std::string loaded = session.load(file_);
    ASSERT_TRUE(loaded.empty()) << loaded;
    const std::string failure = session.run(name_);
    EXPECT_TRUE(failure.empty()) << file_.filename().string() << ": " << name_ << "\n" << failure;
  }

 private:
  fs::path file_;
  std::string name_;
};

// GoogleTest names are kept to letters, digits and underscores.
std::string test_name(const std::string& text) {
  std::string name;
  for (char c : text) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return name;
}

void register_cases() {
  const fs::path folder = fs::path(QPH_SOURCE_DIR) / "tests" / "prelude";
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const auto name = entry.path().filename().string();
    if (name.size() > 8 && name.ends_with(".test.js")) files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  for (const auto& file : files) {
    const std::string suite = "Prelude_" + test_name(file.stem().stem().string());
    Session session;
    const std::string loaded = session.load(file);
    if (!loaded.empty()) {
      testing::RegisterTest(suite.c_str(), "loads", nullptr, nullptr, __FILE__, __LINE__, [loaded]() -> testing::Test* {
        struct Broken : testing::Test {
          explicit Broken(std::string e) : error(std::move(e)) {}
          void TestBody() override { FAIL() << error; }
          std::string error;
        };
        return new Broken(loaded);
      });
      continue;
    }
    for (const auto& name : session.case_names()) {
      testing::RegisterTest(suite.c_str(), test_name(name).c_str(), nullptr, nullptr, __FILE__, __LINE__,
                            [file, name]() -> testing::Test* { return new JsCase(file, name); });
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  register_cases();
  return RUN_ALL_TESTS();
}
