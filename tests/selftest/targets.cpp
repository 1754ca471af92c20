/*
 * Builds real targets for the self-test's probes: a temporary root holding a home folder with one
 * file, an empty folder for TMPDIR, a plugin file, and TCP and Unix listeners. Both listeners are
 * non-blocking, so the arrival checks return at once whether or not a connection is waiting.
 */
#include "selftest/targets.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace quorvalent::testing {
namespace {

// With a SOCK_NONBLOCK listener, accept4 fails at once when nothing is queued, so this returns
// false instead of waiting. A connection that did arrive is accepted and closed straight away.
bool accepts_one(int listener) {
  int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  if (connection < 0) return false;
  close(connection);
  return true;
}

}  // namespace

TemporaryFolder::TemporaryFolder() {
  // mkdtemp fills in the trailing XXXXXX in place, so the pattern has to be held in a writable
  // std::string.
  std::string pattern = (std::filesystem::temp_directory_path() / "qph-selftest-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

void write_file(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
  if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

Targets::Targets() {
  home = root_.path() + "/home";
  temporary = root_.path() + "/tmp";
  std::filesystem::create_directory(home);
  std::filesystem::create_directory(temporary);
  home_file = home + "/notes.txt";
  write_file(home_file, "a private note\n");
  plugin_file = root_.path() + "/plugin.js";
  write_file(plugin_file, "export function activate() {}\n");

  // The zero-initialized address has port 0, so bind takes a free port from the system, and
  // getsockname then reads back which one.
  tcp_listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (tcp_listener_ < 0 || bind(tcp_listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(tcp_listener_, 8) != 0 || getsockname(tcp_listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("cannot listen on 127.0.0.1");
  port = ntohs(address.sin_port);

  socket_path = root_.path() + "/host.sock";
  unix_listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  sockaddr_un unix_address{};
  unix_address.sun_family = AF_UNIX;
  // Copying at most one byte less than sun_path leaves its zeroed last byte as the terminator.
  std::strncpy(unix_address.sun_path, socket_path.c_str(), sizeof unix_address.sun_path - 1);
  if (unix_listener_ < 0 ||
      bind(unix_listener_, reinterpret_cast<sockaddr*>(&unix_address), sizeof unix_address) != 0 ||
      listen(unix_listener_, 8) != 0)
    throw std::runtime_error("cannot listen on " + socket_path);
}

// Only listeners that were opened are closed. After this body, root_ is destroyed and removes the
// whole folder, the socket file included.
Targets::~Targets() {
  if (tcp_listener_ >= 0) close(tcp_listener_);
  if (unix_listener_ >= 0) close(unix_listener_);
}

bool Targets::tcp_connection_arrived() const { return accepts_one(tcp_listener_); }
bool Targets::unix_connection_arrived() const { return accepts_one(unix_listener_); }

}  // namespace quorvalent::testing
