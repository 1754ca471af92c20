/*
 * Checks feature names and loads a module's namespace on demand. It compiles a one-line wrapper
 * module whose import pulls the wanted module in, evaluates the wrapper at once and returns the
 * wrapper's `m` export.
 */
#include "runtime/loader/feature_module.hpp"

#include <algorithm>

namespace quorvalent::runtime {

using engine::Value;

bool is_feature_name(std::string_view name) {
  // Empty text is refused. "web_search" passes, but "web-search" and "Tools" fail.
  return !name.empty() && std::ranges::all_of(name, [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
}

Value load_module_namespace(JSContext* context, const std::string& loader_name, std::string_view specifier) {
  // The specifier "./tools.js" makes `import*as m from"./tools.js";export{m}`.
  std::string source = "import*as m from\"";
  source += specifier;
  source += "\";export{m}";
  Value compiled = Value::take(context, JS_Eval(context, source.c_str(), source.size(), loader_name.c_str(),
                                                JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY));
  if (compiled.is_exception()) return compiled;
  // The module pointer is taken before `compiled` is handed to JS_EvalFunction, because the
  // namespace is read from it afterwards.
  auto* module = static_cast<JSModuleDef*>(JS_VALUE_GET_PTR(compiled.get()));
  Value evaluation = Value::take(context, JS_EvalFunction(context, std::move(compiled).release()));
  if (evaluation.is_exception()) return evaluation;
  // Evaluating a module gives a promise. Only a fulfilled one has a namespace worth reading.
  switch (JS_PromiseState(context, evaluation.get())) {
    case JS_PROMISE_FULFILLED: break;
    case JS_PROMISE_REJECTED: {
      // The module's own error, thrown again: an interruption stays one (uncatchable).
      Value reason = Value::take(context, JS_PromiseResult(context, evaluation.get()));
      return Value::take(context, JS_Throw(context, std::move(reason).release()));
    }
    default:
      // Prelude modules never wait at their top level; one that did would be a fault of the build.
      return Value::take(context, JS_ThrowInternalError(context, "%s waits at its top level", loader_name.c_str()));
  }
  Value space = Value::take(context, JS_GetModuleNamespace(context, module));
  if (space.is_exception()) return space;
  // `m` is the imported module's namespace, re-exported by the wrapper.
  return space.property("m");
}

}  // namespace quorvalent::runtime
