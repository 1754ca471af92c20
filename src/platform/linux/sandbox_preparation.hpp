#pragma once
// What the process does before it confines itself: everything it would otherwise do lazily
// later and that needs the file system, and a check that no thread escapes the confinement.
#include "common/result.hpp"

namespace quorvalent::platform::linux_sandbox {

// Closes every descriptor above standard error: whatever the starting program left open (a file,
// a socket) is then out of reach, even through a fault of the engine.
void close_inherited_descriptors();

// Loads what later calls would load from the file system on first use.
void load_lazy_state();

// Fails when threads other than the calling one already run: Landlock confines only the
// calling thread and the threads it starts afterwards.
Result<void> check_single_threaded();

}  // namespace quorvalent::platform::linux_sandbox
