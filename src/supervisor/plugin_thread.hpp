#pragma once
// The body of one plugin's thread: it owns the plugin's runtime and feeds it what the main
// thread sends, until the plugin is unloaded, the group ends or the runtime stops itself.
#include <memory>
#include <string>

#include "channel/records.hpp"
#include "common/mebibytes.hpp"
#include "supervisor/output_lanes.hpp"
#include "supervisor/queue.hpp"
#include "supervisor/runtime_port.hpp"
#include "supervisor/to_helper.hpp"

namespace quorvalent::supervisor {

inline constexpr std::size_t kPluginStackBytes = 8 * kBytesPerMiB;

// "plugin {name}"
std::string plugin_thread_name(const std::string& plugin);

// Runs the plugin thread for `first`, its frames going to `lane`. Never throws: anything
// unexpected inside becomes a stopped frame with the reason "crashed". `end`, raised by the main
// thread when it ends the plugin, reaches the runtime even while it is inside a long turn or
// waiting for room in its lane.
void run_plugin_thread(channel::LoadSpec first, Receiver<ToHelper> inbox, std::shared_ptr<OutputLane> lane,
                       const RuntimeFactory& make_runtime,
                       std::shared_ptr<const runtime::engine::EndRequest> end = nullptr) noexcept;

}  // namespace quorvalent::supervisor
