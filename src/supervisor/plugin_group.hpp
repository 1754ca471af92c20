#pragma once
// The main thread's side of a plugin group: the table of plugin threads, the routing of what the
// host sends, and the ending of every plugin thread.
#include <cstddef>
#include <latch>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "channel/records.hpp"
#include "platform/thread.hpp"
#include "runtime/engine/end_request.hpp"
#include "supervisor/output_lanes.hpp"
#include "supervisor/queue.hpp"
#include "supervisor/runtime_port.hpp"
#include "supervisor/to_helper.hpp"

namespace quorvalent::supervisor {

class PluginGroup {
 public:
  // `restriction`: the one plugin this group may run, if any. Plugin threads get stacks of
  // `stack_bytes`.
  PluginGroup(OutputLanes& lanes, std::optional<std::string> restriction, RuntimeFactory make_runtime,
              std::size_t stack_bytes);
  PluginGroup(const PluginGroup&) = delete;
  PluginGroup& operator=(const PluginGroup&) = delete;
  ~PluginGroup();

  // Routes a control other than shutdown (which the caller acts on).
  void route(channel::Control control);
  void route(channel::PluginMessage message);

  // Sends Shutdown to every plugin and waits for every plugin thread.
  void end();

 private:
  struct Entry {
    Sender<ToHelper> inbox;
    platform::Thread thread;
    // Raised when the plugin is ended, so a thread inside a long turn does not hold the end up.
    std::shared_ptr<runtime::engine::EndRequest> end;
  };
  // What stays of a plugin name from one instance to the next: the lane its frames go out on
  // (so they stay in order across instances), and the latch the last thread of that name counts
  // down as it ends (so a new instance starts only once the old one has said its last word).
  struct Name {
    std::shared_ptr<OutputLane> lane;
    std::shared_ptr<std::latch> last_thread_ended;
  };

  void load(channel::LoadSpec spec);
  void start_thread(channel::LoadSpec spec);
  void unload(const channel::UnloadControl& unload);
  void app_state(const channel::AppStateControl& state);
  // Keeps a thread that has ended (its queue refused a send) so it is collected at the end.
  void let_go(platform::Thread thread);
  Name& name(const std::string& plugin);
  // Raises the end request, then queues `last` (an unload for good, or the shutdown), and makes
  // a wait for room in the lane give up. Raised first, the request can cut only a turn that is
  // running now: the turns of the messages queued before `last`, and `last`'s own (the
  // disposers), start after it and run as always.
  void end_instance(const std::string& plugin, Entry& entry, ToHelper last);

  OutputLanes& lanes_;
  std::optional<std::string> restriction_;
  RuntimeFactory make_runtime_;
  std::size_t stack_bytes_;
  std::unordered_map<std::string, Entry> table_;
  std::unordered_map<std::string, Name> names_;
  std::vector<platform::Thread> unloaded_;
  std::vector<platform::Thread> ended_;
};

}  // namespace quorvalent::supervisor
