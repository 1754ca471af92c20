#pragma once
// The file system and network layer of the Linux sandbox: a Landlock domain that handles
// every right the kernel knows and grants none of them.
#include <cstdint>

#include "platform/linux/sandbox_layers.hpp"

namespace quorvalent::platform::linux_sandbox {

// The rights a ruleset handles for a given Landlock ABI version. With no rule added, every
// handled right is denied everywhere.
struct LandlockRights {
  std::uint64_t file_system = 0;
  std::uint64_t network = 0;  // TCP bind and connect, from ABI 4
  std::uint64_t scopes = 0;   // abstract Unix sockets and signals, from ABI 6
  bool operator==(const LandlockRights&) const = default;
};

LandlockRights landlock_rights_for_abi(int abi);

// The ABI version the running kernel offers, or why it offers none.
struct LandlockSupport {
  int abi = 0;              // 0 when unavailable
  const char* reason = "";  // why unavailable
};
LandlockSupport query_landlock();

// Puts the domain in force for this thread and every thread it starts later. The caller has
// already set no_new_privs.
LayerOutcome apply_landlock();

}  // namespace quorvalent::platform::linux_sandbox
