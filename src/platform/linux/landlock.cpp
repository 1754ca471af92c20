#include "platform/linux/landlock.hpp"

#include <linux/landlock.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <string>

namespace quorvalent::platform::linux_sandbox {
namespace {

// The installed kernel headers may be older than the running kernel; the values are part of
// the kernel's stable interface.
constexpr std::uint64_t kFsTruncate = 1ULL << 14;  // ABI 3
constexpr std::uint64_t kFsIoctlDev = 1ULL << 15;  // ABI 5
constexpr std::uint64_t kNetBindTcp = 1ULL << 0;
constexpr std::uint64_t kNetConnectTcp = 1ULL << 1;
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;
// The newest ABI whose rights are known here. A newer kernel still gets all of these.
constexpr int kNewestKnownAbi = 7;

constexpr std::uint64_t kFsAbi1 =
    LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_READ_FILE |
    LANDLOCK_ACCESS_FS_READ_DIR | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE |
    LANDLOCK_ACCESS_FS_MAKE_CHAR | LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
    LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO | LANDLOCK_ACCESS_FS_MAKE_BLOCK |
    LANDLOCK_ACCESS_FS_MAKE_SYM;

// The ruleset attribute as the newest ABI knows it; older kernels are given only the prefix
// they understand.
struct RulesetAttr {
  std::uint64_t handled_access_fs;
  std::uint64_t handled_access_net;
  std::uint64_t scoped;
};

std::size_t attr_size_for_abi(int abi) {
  if (abi >= 6) return sizeof(RulesetAttr);
  if (abi >= 4) return offsetof(RulesetAttr, scoped);
  return offsetof(RulesetAttr, handled_access_net);
}

std::string errno_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

}  // namespace

LandlockRights landlock_rights_for_abi(int abi) {
  LandlockRights rights;
  if (abi < 1) return rights;
  if (abi > kNewestKnownAbi) abi = kNewestKnownAbi;
  rights.file_system = kFsAbi1;
  if (abi >= 2) rights.file_system |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights.file_system |= kFsTruncate;
  if (abi >= 4) rights.network = kNetBindTcp | kNetConnectTcp;
  if (abi >= 5) rights.file_system |= kFsIoctlDev;
  if (abi >= 6) rights.scopes = kScopeAbstractUnixSocket | kScopeSignal;
  return rights;
}

LandlockSupport query_landlock() {
  long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  if (abi >= 1) return {static_cast<int>(abi), ""};
  switch (errno) {
    case ENOSYS: return {0, "the linux kernel has no landlock"};
    case EOPNOTSUPP: return {0, "landlock is disabled in this linux kernel"};
    default: return {0, "landlock does not answer its version query"};
  }
}

LayerOutcome apply_landlock() {
  LandlockSupport support = query_landlock();
  if (support.abi == 0) return LayerOutcome::unavailable(support.reason);

  const LandlockRights rights = landlock_rights_for_abi(support.abi);
  RulesetAttr attr{rights.file_system, rights.network, rights.scopes};
  long ruleset = syscall(SYS_landlock_create_ruleset, &attr, attr_size_for_abi(support.abi), 0U);
  if (ruleset < 0) return LayerOutcome::failed(errno_text("landlock refused the ruleset", errno));
  // No rule is added: nothing on the file system and no TCP port is reachable.
  const int fd = static_cast<int>(ruleset);
  const long restricted = syscall(SYS_landlock_restrict_self, fd, 0U);
  const int restrict_error = errno;
  close(fd);
  if (restricted != 0) return LayerOutcome::failed(errno_text("landlock cannot restrict the process", restrict_error));
  return LayerOutcome::in_force();
}

}  // namespace quorvalent::platform::linux_sandbox
