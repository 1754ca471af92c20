#pragma once
// What the process sets up about itself before anything else runs.

namespace quorvalent::platform {

// Makes a host that went away an I/O error of the run rather than the end of the process, and
// keeps the standard streams byte-exact.
void prepare_process();

}  // namespace quorvalent::platform
