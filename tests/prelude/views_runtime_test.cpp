// Views inside a real plugin runtime: the patches a plugin's view sends at its first flush, and
// after a "ui/event" whose handler changes the view's state.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "prelude/prelude_source.hpp"
#include "runtime/plugin_runtime.hpp"
#include "support/demo_spec.hpp"

namespace quorvalent::prelude {
namespace {

using ::testing::ElementsAre;

constexpr const char* counter_js = R"(
import { ui } from "quorvalent";
export function activate(api) {
  api.slot("panel", ({ state, update }) => ui.column({ gap: "none" }, [
    ui.text(`clicked ${state.clicks ?? 0} times`),
    ui.button({ label: "Click me", onClick: (payload) => { state.clicks = (state.clicks ?? 0) + payload.by; update(); } }),
  ]), { key: "counter" });
}
)";

class ViewsRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    auto made = runtime::PluginRuntime::create(
        "demo", [this](std::string text) { sent_.push_back(std::move(text)); }, prelude_from_source(), clock_);
    ASSERT_TRUE(made.ok()) << made.error();
    runtime_ = std::move(made.value());
    auto loaded = runtime_->load(quorvalent::test_support::demo_spec({{"main.js", counter_js}}));
    ASSERT_TRUE(loaded.ok()) << loaded.error();
  }

  // The texts sent since the last call that are of the method, in order.
  std::vector<std::string> take(std::string_view method) {
    std::vector<std::string> picked;
    const std::string marker = R"("method":")" + std::string(method) + '"';
    for (auto& text : std::exchange(sent_, {})) {
      if (text.find(marker) != std::string::npos) picked.push_back(std::move(text));
    }
    return picked;
  }

  runtime::engine::ManualClock clock_;
  std::vector<std::string> sent_;
  std::unique_ptr<runtime::PluginRuntime> runtime_;
};

TEST_F(ViewsRuntime, FirstPatchThenTheEventsHandlerAndItsPatch) {
  EXPECT_THAT(
      take("ui/patch"),
      ElementsAre(
          R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":1,"ops":[)"
          R"({"op":"create","id":1,"type":"div","props":{"display":"flex","flexDirection":"column","padding":"small"}},)"
          R"({"op":"create","id":2,"type":"text","props":{"text":"clicked 0 times","style":"body"}},)"
          R"({"op":"insert","parent":1,"id":2},)"
          R"({"op":"create","id":3,"type":"button","props":{"label":"Click me","onClick":true}},)"
          R"({"op":"insert","parent":1,"id":3},{"op":"root","id":1}],"reset":true,"seen":0}})"));

  runtime_->message(
      R"({"jsonrpc":"2.0","id":7,"method":"ui/event","params":{"view":1,"node":3,"event":"onClick","payload":{"by":2},"seq":4}})");
  EXPECT_THAT(sent_, ElementsAre(R"({"jsonrpc":"2.0","id":7,"result":{"handled":true}})",
                                 R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":1,"ops":[)"
                                 R"({"op":"setText","id":2,"text":"clicked 2 times"}],"seen":4}})"));
  sent_.clear();

  // The kernel lost the tree: the next flush sends it whole, with the state kept.
  runtime_->message(R"({"jsonrpc":"2.0","method":"ui/resync","params":{"view":1}})");
  auto patches = take("ui/patch");
  ASSERT_EQ(patches.size(), 1u);
  EXPECT_NE(patches[0].find(R"("text":"clicked 2 times")"), std::string::npos) << patches[0];
  EXPECT_NE(patches[0].find(R"("reset":true,"seen":4})"), std::string::npos) << patches[0];

  // A node that is gone: not handled, and `seen` still advances.
  runtime_->message(
      R"({"jsonrpc":"2.0","id":8,"method":"ui/event","params":{"view":1,"node":99,"event":"onClick","seq":9}})");
  EXPECT_THAT(sent_, ElementsAre(R"({"jsonrpc":"2.0","id":8,"result":{"handled":false}})"));
}

}  // namespace
}  // namespace quorvalent::prelude
