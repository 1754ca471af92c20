// The self-test probes Windows has no form of: each is reported as blocked, with the reason
// it could not be tried.
#include "platform/self_test_operations.hpp"

namespace quorvalent::platform {

Result<ChildEnd> fork_and_wait() { return fail("this platform has no fork"); }

Result<void> unix_socket_connect(const std::string&) { return fail("this platform has no Unix sockets here"); }

Result<ChildEnd> spawn_and_wait(const std::string&, const std::vector<std::string>&) {
  return fail("this platform has no posix_spawn");
}

}  // namespace quorvalent::platform
