#pragma once
// A plugin runtime on a manual clock, with a sink that keeps every outgoing text.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/writer.hpp"
#include "runtime/plugin_runtime.hpp"
#include "runtime/test_prelude.hpp"
#include "support/demo_spec.hpp"

namespace quorvalent::runtime::testing {

class RuntimeFixture : public ::testing::Test {
 protected:
  using Files = std::vector<std::pair<std::string, std::string>>;

  void SetUp() override { create(); }

  void create(std::string_view prelude = test_prelude) {
    runtime_.reset();
    sent_.clear();
    auto made = PluginRuntime::create(
        "demo", [this](std::string text) { sent_.push_back(std::move(text)); }, prelude, clock_);
    ASSERT_TRUE(made.ok()) << made.error();
    runtime_ = std::move(made.value());
  }

  static channel::LoadSpec spec(Files files, std::string entry = "main.js") {
    return quorvalent::test_support::demo_spec(std::move(files), std::move(entry));
  }
  static channel::LoadSpec trivial_spec() { return spec({{"main.js", "export function activate() {}"}}); }

  // Runs `code` in one message turn.
  void eval(std::string_view code) {
    runtime_->message(R"({"jsonrpc":"2.0","method":"eval","params":{"code":)" + json::quote(code) + "}}");
  }

  // Everything sent since the last call, traces of glue calls included.
  std::vector<std::string> take_sent() { return std::exchange(sent_, {}); }
  // Only what the runtime and plugin sent, without the traces and the eval messages' traces.
  std::vector<std::string> take_output() {
    std::vector<std::string> output;
    for (auto& text : take_sent()) {
      if (!text.starts_with(R"({"trace":)")) output.push_back(std::move(text));
    }
    return output;
  }
  // Only the names of the glue calls traced since the last call.
  std::vector<std::string> take_glue_calls() {
    std::vector<std::string> calls;
    for (const auto& text : take_sent()) {
      if (!text.starts_with(R"({"trace":")")) continue;
      const auto start = std::string_view(R"({"trace":")").size();
      calls.push_back(text.substr(start, text.find('"', start) - start));
    }
    return calls;
  }

  static std::string log(std::string_view message) {
    return R"({"jsonrpc":"2.0","method":"host/log","params":{"level":"error","message":)" + json::quote(message) + "}}";
  }

  engine::ManualClock clock_;
  std::vector<std::string> sent_;
  std::unique_ptr<PluginRuntime> runtime_;
};

}  // namespace quorvalent::runtime::testing
