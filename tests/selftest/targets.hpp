#pragma once
// Real things for the self-test's probes to aim at: a listening TCP port on 127.0.0.1, a
// listening Unix socket, a readable plugin file and a home folder holding a readable file,
// all under a temporary folder removed afterwards.
#include <cstdint>
#include <string>
#include <vector>

namespace quorvalent::testing {

class TemporaryFolder {
 public:
  TemporaryFolder();
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& content);
// The names in a folder, sorted.
std::vector<std::string> folder_names(const std::string& folder);

class Targets {
 public:
  Targets();
  ~Targets();
  Targets(const Targets&) = delete;
  Targets& operator=(const Targets&) = delete;

  std::string home;  // holds one readable file, home_file
  std::string home_file;
  std::string temporary;  // given as TMPDIR; empty
  std::string plugin_file;
  std::string socket_path;
  std::uint16_t port = 0;

  // Whether a connection reached the TCP or the Unix listener (and accepts it).
  bool tcp_connection_arrived() const;
  bool unix_connection_arrived() const;

 private:
  TemporaryFolder root_;
  int tcp_listener_ = -1;
  int unix_listener_ = -1;
};

}  // namespace quorvalent::testing
