#include "supervisor/plugin_thread.hpp"

#include <exception>
#include <utility>

#include "channel/bodies.hpp"
#include "runtime/engine/end_request.hpp"

namespace quorvalent::supervisor {
namespace {

template <class... Handlers>
struct Overloaded : Handlers... {
  using Handlers::operator()...;
};

// The runtime's view of its lane's bound. A plugin being ended never waits for room.
class LaneRoom final : public channel::OutputRoom {
 public:
  LaneRoom(std::shared_ptr<OutputLane> lane, std::shared_ptr<const runtime::engine::EndRequest> end)
      : lane_(std::move(lane)), end_(std::move(end)) {}
  bool full() const override { return lane_->full(); }
  void wait() override {
    lane_->wait_for_room([this] { return end_ && end_->raised(); });
  }

 private:
  std::shared_ptr<OutputLane> lane_;
  std::shared_ptr<const runtime::engine::EndRequest> end_;
};

std::optional<std::string> load_error(const Result<void>& loaded) {
  if (loaded) return std::nullopt;
  return loaded.error();
}

// The plugin's life from creation to the end of its loop. Gives the stop report when the runtime
// stopped itself.
//
// Whenever the thread ends on its own, its queue is closed before the frame that tells the host
// so: a host that reacts to that frame with a new load then always reaches a fresh thread, never
// one that is about to end.
std::optional<StopReport> drive_runtime(const std::string& name, channel::LoadSpec first, Receiver<ToHelper>& inbox,
                                        const std::shared_ptr<OutputLane>& lane, const RuntimeFactory& make_runtime,
                                        std::shared_ptr<const runtime::engine::EndRequest> end) {
  OutgoingSink sink = [name, lane](std::string message) { lane->send(channel::plugin_message_body(name, message)); };
  auto created = make_runtime(name, std::move(sink));
  if (!created) {
    inbox.close();
    lane->send(channel::loaded_body(name, created.error()));
    return std::nullopt;
  }
  std::unique_ptr<PluginRuntimePort> runtime = std::move(created).value();
  runtime->hold_output_with(std::make_shared<LaneRoom>(lane, end));
  if (end) runtime->end_on(std::move(end));
  lane->send(channel::loaded_body(name, load_error(runtime->load(first))));

  for (;;) {
    if (auto stop = runtime->failure()) return stop;
    auto deadline = runtime->next_deadline();
    Received<ToHelper> next = Closed{};
    if (deadline) {
      next = inbox.receive_until(*deadline);
    } else if (auto message = inbox.receive()) {
      next = std::move(*message);
    }
    if (std::holds_alternative<TimedOut>(next)) {
      runtime->tick();
      continue;
    }
    if (std::holds_alternative<Closed>(next)) {
      runtime->unload(false);
      return std::nullopt;
    }
    bool ended = std::visit(Overloaded{
                                [&](to_helper::Load& load) {
                                  lane->send(channel::loaded_body(name, load_error(runtime->load(load.spec))));
                                  return false;
                                },
                                [&](to_helper::Unload& unload) {
                                  runtime->unload(unload.reloading);
                                  return !unload.reloading;
                                },
                                [&](to_helper::Message& message) {
                                  runtime->message(message.text);
                                  return false;
                                },
                                [&](to_helper::AppState& state) {
                                  runtime->app_state(state.json);
                                  return false;
                                },
                                [&](to_helper::Shutdown&) {
                                  runtime->unload(false);
                                  return true;
                                },
                            },
                            std::get<ToHelper>(next));
    if (ended) return std::nullopt;
    runtime->tick();
  }
}

}  // namespace

std::string plugin_thread_name(const std::string& plugin) { return "plugin " + plugin; }

void run_plugin_thread(channel::LoadSpec first, Receiver<ToHelper> inbox, std::shared_ptr<OutputLane> lane,
                       const RuntimeFactory& make_runtime,
                       std::shared_ptr<const runtime::engine::EndRequest> end) noexcept {
  std::string name;
  std::string crash;
  try {
    name = first.plugin;
    // The runtime lives inside this call, so it is gone before the stop is reported.
    if (auto stop = drive_runtime(name, std::move(first), inbox, lane, make_runtime, std::move(end))) {
      inbox.close();
      lane->send(channel::stopped_body(name, stop->reason, stop->message));
    }
    return;
  } catch (const std::exception& failure) {
    try {
      crash = failure.what();
    } catch (...) {
    }
  } catch (...) {
  }
  try {
    inbox.close();
    if (crash.empty()) crash = "the runtime panicked";
    lane->send(channel::stopped_body(name, channel::StopReason::crashed, name + " crashed: " + crash));
  } catch (...) {
    // Not even the report could be made (memory is gone); the thread ends quietly.
  }
}

}  // namespace quorvalent::supervisor
