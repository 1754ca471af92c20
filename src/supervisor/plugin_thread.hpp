#pragma once
// The body of one plugin's thread: it owns the plugin's runtime and feeds it what the main
// thread sends, until the plugin is unloaded, the group ends or the runtime stops itself.
#include <string>

#include "channel/records.hpp"
#include "common/mebibytes.hpp"
#include "supervisor/queue.hpp"
#include "supervisor/runtime_port.hpp"
#include "supervisor/to_helper.hpp"

namespace quorvalent::supervisor {

inline constexpr std::size_t kPluginStackBytes = 8 * kBytesPerMiB;

// "plugin {name}"
std::string plugin_thread_name(const std::string& plugin);

// Runs the plugin thread for `first`. Never throws: anything unexpected inside becomes a stopped
// frame with the reason "crashed".
void run_plugin_thread(channel::LoadSpec first, Receiver<ToHelper> inbox, Sender<std::string> writer,
                       const RuntimeFactory& make_runtime) noexcept;

}  // namespace quorvalent::supervisor
