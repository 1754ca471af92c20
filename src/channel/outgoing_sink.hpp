#pragma once
// Where a plugin's runtime puts each JSON-RPC text it sends. The plugin's thread wraps the text
// as a plugin message frame and queues it for the writer; nothing is reported back (a writer
// that has ended drops it).
#include <functional>
#include <string>

namespace quorvalent::channel {

using OutgoingSink = std::function<void(std::string)>;

}  // namespace quorvalent::channel
