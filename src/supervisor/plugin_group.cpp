#include "supervisor/plugin_group.hpp"

#include <utility>

#include "channel/bodies.hpp"
#include "supervisor/plugin_thread.hpp"

namespace quorvalent::supervisor {

PluginGroup::PluginGroup(OutputLanes& lanes, std::optional<std::string> restriction, RuntimeFactory make_runtime,
                         std::size_t stack_bytes)
    : lanes_(lanes),
      restriction_(std::move(restriction)),
      make_runtime_(std::move(make_runtime)),
      stack_bytes_(stack_bytes) {}

PluginGroup::~PluginGroup() { end(); }

PluginGroup::Name& PluginGroup::name(const std::string& plugin) {
  auto [found, added] = names_.try_emplace(plugin);
  if (added) found->second.lane = lanes_.open_lane();
  return found->second;
}

void PluginGroup::end_instance(const std::string& plugin, Entry& entry, ToHelper last) {
  entry.end->raise();
  (void)entry.inbox.send(std::move(last));
  name(plugin).lane->wake_waiters();
}

void PluginGroup::route(channel::Control control) {
  if (auto* load_control = std::get_if<channel::LoadControl>(&control)) {
    load(std::move(load_control->spec));
  } else if (auto* unload_control = std::get_if<channel::UnloadControl>(&control)) {
    unload(*unload_control);
  } else if (auto* state = std::get_if<channel::AppStateControl>(&control)) {
    app_state(*state);
  }
}

void PluginGroup::route(channel::PluginMessage message) {
  auto found = table_.find(message.plugin);
  if (found == table_.end()) return;
  if (found->second.inbox.send(to_helper::Message{std::move(message.message)})) {
    // The plugin's thread has ended (its runtime stopped); the message is lost with it.
    let_go(std::move(found->second.thread));
    table_.erase(found);
  }
}

void PluginGroup::load(channel::LoadSpec spec) {
  if (restriction_ && spec.plugin != *restriction_) {
    name(spec.plugin)
        .lane->send(channel::loaded_body(spec.plugin, "this helper runs only the plugin " + *restriction_));
    return;
  }
  if (auto found = table_.find(spec.plugin); found != table_.end()) {
    auto returned = found->second.inbox.send(to_helper::Load{std::move(spec)});
    if (!returned) return;  // the running thread loads the plugin again
    spec = std::move(std::get<to_helper::Load>(*returned).spec);
  }
  start_thread(std::move(spec));
}

void PluginGroup::start_thread(channel::LoadSpec spec) {
  auto [inbox, receiving_end] = make_queue<ToHelper>();
  std::string plugin = spec.plugin;
  Name& slot = name(plugin);
  auto end = std::make_shared<runtime::engine::EndRequest>();
  auto ended = std::make_shared<std::latch>(1);
  auto started = platform::Thread::start(
      plugin_thread_name(plugin), stack_bytes_,
      [spec = std::move(spec), receiving_end = std::move(receiving_end), lane = slot.lane,
       make_runtime = &make_runtime_, end, predecessor = slot.last_thread_ended, ended]() mutable {
        // The instance before this one may still be finishing (an unload cuts it soon); its last
        // frames go out before this one's first.
        if (predecessor) predecessor->wait();
        run_plugin_thread(std::move(spec), std::move(receiving_end), std::move(lane), *make_runtime, std::move(end));
        ended->count_down();
      });
  if (!started) {
    slot.lane->send(channel::loaded_body(plugin, "cannot start a thread for the plugin: " + started.error()));
    return;
  }
  slot.last_thread_ended = std::move(ended);
  Entry entry{std::move(inbox), std::move(started).value(), std::move(end)};
  if (auto found = table_.find(plugin); found != table_.end()) {
    // The older thread under this name has ended.
    let_go(std::move(found->second.thread));
    found->second = std::move(entry);
  } else {
    table_.emplace(std::move(plugin), std::move(entry));
  }
}

void PluginGroup::unload(const channel::UnloadControl& unload) {
  auto found = table_.find(unload.plugin);
  if (found == table_.end()) return;
  if (unload.reloading) {
    (void)found->second.inbox.send(to_helper::Unload{true});
    return;  // the next load goes to the same thread
  }
  // A turn that is running now is cut soon: the group then does not wait for it.
  end_instance(found->first, found->second, to_helper::Unload{false});
  unloaded_.push_back(std::move(found->second.thread));
  table_.erase(found);
}

void PluginGroup::app_state(const channel::AppStateControl& state) {
  for (auto& [plugin, entry] : table_) (void)entry.inbox.send(to_helper::AppState{state.state});
}

void PluginGroup::let_go(platform::Thread thread) { ended_.push_back(std::move(thread)); }

void PluginGroup::end() {
  // Plugins inside a long turn, or waiting for room in their lane, are cut, so the group does
  // not wait for them.
  for (auto& [plugin, entry] : table_) end_instance(plugin, entry, to_helper::Shutdown{});
  for (auto& [plugin, entry] : table_) {
    entry.inbox.release();
    entry.thread.join();
  }
  table_.clear();
  for (auto& thread : unloaded_) thread.join();
  unloaded_.clear();
  for (auto& thread : ended_) thread.join();
  ended_.clear();
}

}  // namespace quorvalent::supervisor
