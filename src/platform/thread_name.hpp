#pragma once
// Names the calling thread, as debuggers and process listings show it.
#include <string>
#include <string_view>

namespace quorvalent::platform {

// The name as the operating system keeps it: Linux keeps at most 15 bytes, so a longer name
// is cut at the last whole UTF-8 character that fits.
std::string thread_name_as_kept(std::string_view name);

// Names the calling thread. Works inside the sandbox; a thread can only name itself.
void name_this_thread(std::string_view name);

}  // namespace quorvalent::platform
