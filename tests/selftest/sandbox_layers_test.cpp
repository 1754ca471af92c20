// How the Linux sandbox decides its verdict and which rights it takes away, without the
// kernel's cooperation.
#include "platform/linux/sandbox_layers.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/landlock.hpp"
#include "platform/linux/sandbox_preparation.hpp"

namespace quorvalent::platform::linux_sandbox {
namespace {

using Kind = SandboxVerdict::Kind;

TEST(SandboxLayers, OnlyBothLayersInForceMakeTheSandboxApplied) {
  const LayerOutcome on = LayerOutcome::in_force();
  const LayerOutcome no_landlock = LayerOutcome::unavailable("the linux kernel has no landlock");
  const LayerOutcome no_filter = LayerOutcome::unavailable("the linux kernel has no seccomp filters");
  const LayerOutcome landlock_broke = LayerOutcome::failed("landlock cannot restrict the process: x");
  const LayerOutcome filter_broke = LayerOutcome::failed("the kernel refused the system call filter: y");
  const struct {
    LayerOutcome landlock, filter;
    Kind kind;
    std::string reason;
  } cases[] = {
      {on, on, Kind::applied, ""},
      {no_landlock, no_filter, Kind::not_available,
       "the linux kernel offers neither landlock nor seccomp filters (the linux kernel has no landlock; the linux "
       "kernel has no seccomp filters)"},
      {no_landlock, on, Kind::not_available,
       "the linux kernel has no landlock, so only the system call filter confines the process"},
      {on, no_filter, Kind::not_available,
       "the linux kernel has no seccomp filters, so only landlock confines the file system and the network"},
      // A layer that broke part way stops everything, whatever the other did.
      {landlock_broke, on, Kind::failed, "landlock cannot restrict the process: x"},
      {landlock_broke, no_filter, Kind::failed, "landlock cannot restrict the process: x"},
      {on, filter_broke, Kind::failed, "the kernel refused the system call filter: y"},
      {no_landlock, filter_broke, Kind::failed, "the kernel refused the system call filter: y"},
  };
  for (const auto& c : cases) {
    const SandboxVerdict verdict = combine_layers(c.landlock, c.filter);
    EXPECT_EQ(verdict.kind, c.kind) << c.reason;
    EXPECT_EQ(verdict.reason, c.reason);
  }
}

TEST(Landlock, EachAbiHandlesEveryRightItKnows) {
  constexpr std::uint64_t kAbi1Fs = (1ULL << 13) - 1;  // execute .. make symbolic link
  const struct {
    int abi;
    LandlockRights rights;
  } cases[] = {
      {0, {0, 0, 0}},
      {1, {kAbi1Fs, 0, 0}},
      {2, {kAbi1Fs | 1ULL << 13, 0, 0}},               // refer
      {3, {kAbi1Fs | 1ULL << 13 | 1ULL << 14, 0, 0}},  // truncate
      {4, {(1ULL << 15) - 1, 0b11, 0}},                // TCP bind and connect
      {5, {(1ULL << 16) - 1, 0b11, 0}},                // device ioctl
      {6, {(1ULL << 16) - 1, 0b11, 0b11}},             // abstract Unix sockets and signals
      {7, {(1ULL << 16) - 1, 0b11, 0b11}},             // logging only: nothing new to handle
      {12, {(1ULL << 16) - 1, 0b11, 0b11}},            // a newer kernel still gets everything known
  };
  for (const auto& c : cases) EXPECT_EQ(landlock_rights_for_abi(c.abi), c.rights) << "ABI " << c.abi;
}

TEST(Landlock, TheRunningKernelOffersAVersion) {
  // This machine's kernel has Landlock; a build elsewhere may not, and says why.
  const LandlockSupport support = query_landlock();
  if (support.abi == 0)
    EXPECT_STRNE(support.reason, "");
  else
    EXPECT_GE(support.abi, 1);
}

TEST(SandboxPreparation, ARunningThreadStopsTheSandbox) {
  std::mutex lock;
  std::condition_variable released;
  bool done = false;
  std::thread other([&] {
    std::unique_lock<std::mutex> hold(lock);
    released.wait(hold, [&] { return done; });
  });
  const Result<void> alone = check_single_threaded();
  {
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  released.notify_one();
  other.join();
  ASSERT_FALSE(alone.ok());
  EXPECT_EQ(alone.error().rfind("the process already runs ", 0), 0u) << alone.error();
  EXPECT_NE(alone.error().find(" threads, and landlock would not confine the others"), std::string::npos);
}

}  // namespace
}  // namespace quorvalent::platform::linux_sandbox
