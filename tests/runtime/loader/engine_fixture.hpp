#pragma once
// A bare engine runtime and context with the module loader installed: enough to import
// modules and run small programs without the plugin runtime around them.
#include <span>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "quickjs.h"
#include "runtime/loader/module_loader.hpp"

namespace quorvalent::runtime::testing {

class Engine {
 public:
  explicit Engine(std::span<const BuiltinModule> builtins = builtin_modules(),
                  std::string prelude = "export const prelude = 'the prelude';");
  // With a prelude of more than one module.
  explicit Engine(PreludeCode prelude);
  // Allocating through `meter`, as plugin runtimes do; the meter must outlive the engine.
  explicit Engine(engine::MemoryMeter& meter);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  ModuleLoader& loader() { return loader_; }
  JSContext* context() { return context_; }

  // Declares `source` as a module named `name`, evaluates it and runs every pending job.
  // Fails with the thrown or rejected value as text ("ReferenceError: ..."), or "pending".
  Result<void> run_module(std::string_view name, std::string_view source);

  // Evaluates `expression` as a script and gives its value as text (String(value)), or the
  // thrown value as text.
  std::string evaluate(std::string_view expression);

 private:
  // String(value); takes the value over.
  std::string text_of(JSValue value);
  void run_jobs();

  void start(engine::MemoryMeter* meter);

  ModuleLoader loader_;
  JSRuntime* runtime_ = nullptr;
  JSContext* context_ = nullptr;
};

}  // namespace quorvalent::runtime::testing
