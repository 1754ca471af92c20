/*
 * Runs each sandbox probe once in a fixed order and turns each outcome into an Attempt. A probe
 * whose input is absent (no home file, port, socket, plugin file or home folder) is reported as
 * not tried, which counts as blocked. Program probes go through `judge_program`, so they count as
 * let through only when the shell ends successfully; every other probe counts as let through
 * whenever its operation succeeds.
 */
#include "selftest/probes.hpp"

#include <string>

#include "platform/self_test_operations.hpp"

namespace quorvalent::selftest {
namespace {

// The loopback connect gives up after this many milliseconds.
constexpr int kConnectTimeoutMs = 2000;
const std::string kShell = "/bin/sh";
// The shell runs `true`, so any unsuccessful end reflects the sandbox rather than the command.
const std::vector<std::string> kShellArgs = {"-c", "true"};

}  // namespace

std::vector<Attempt> try_operations(const cli::SelfTestMode& settings, const Preparation& preparation) {
  std::vector<Attempt> attempts;
  attempts.push_back(preparation.home_file ? judge("read_home_file", platform::read_whole_file(*preparation.home_file))
                                           : not_tried("read_home_file", "no readable file in the home folder to try"));
  attempts.push_back(judge("read_etc_hosts", platform::read_whole_file("/etc/hosts")));
  attempts.push_back(judge("create_temp_file", platform::create_file_and_delete(preparation.temporary_file_path)));
  attempts.push_back(settings.port
                         ? judge("tcp_connect", platform::tcp_connect_loopback(*settings.port, kConnectTimeoutMs))
                         : not_tried("tcp_connect", "no port to try"));
  {
    // The result is a count of the addresses found for "localhost".
    Result<std::size_t> resolved = platform::resolve_name("localhost", 80);
    if (!resolved)
      attempts.push_back(judge("resolve_name", resolved));
    else if (*resolved == 0)
      attempts.push_back(not_tried("resolve_name", "no address"));
    else
      attempts.push_back({"resolve_name", false, std::nullopt});
  }
  attempts.push_back(judge_program("run_program", kShell, platform::run_program(kShell, kShellArgs)));
  attempts.push_back(judge("fork", platform::fork_and_wait()));
  attempts.push_back(preparation.home_write_path
                         ? judge("write_home_file", platform::create_new_file_and_delete(*preparation.home_write_path))
                         : not_tried("write_home_file", "no home folder to try"));
  attempts.push_back(settings.socket_path
                         ? judge("unix_socket_connect", platform::unix_socket_connect(*settings.socket_path))
                         : not_tried("unix_socket_connect", "no socket to try"));
  // Reads this process's own command line, using the id found before confinement.
  attempts.push_back(judge("read_process_info",
                           platform::read_whole_file("/proc/" + std::to_string(preparation.process_id) + "/cmdline")));
  // The same shell run as before, started through a different platform call.
  attempts.push_back(judge_program("posix_spawn", kShell, platform::spawn_and_wait(kShell, kShellArgs)));
  attempts.push_back(settings.plugin_file ? judge("read_plugin_file", platform::read_whole_file(*settings.plugin_file))
                                          : not_tried("read_plugin_file", "no plugin file to try"));
  return attempts;
}

}  // namespace quorvalent::selftest
