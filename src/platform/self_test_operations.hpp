#pragma once
// The operations the sandbox self-test tries, in this platform's form, and what it needs to
// prepare them. An operation gives a failure with the operating system's text when it was
// refused, so a blocked attempt carries the reason.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"

namespace quorvalent::platform {

// How a child program ended: `success` only for a normal exit with status 0.
struct ChildEnd {
  bool success = false;
  std::string description;  // "exit status 1", "signal 9"
};

int process_id();
// The user's home folder; none when it is unknown.
std::optional<std::string> home_folder();
// The system's temporary folder.
std::string temporary_folder();
std::string join_path(std::string_view folder, std::string_view name);

// The full paths of a folder's entries, sorted ascending.
Result<std::vector<std::string>> list_folder(const std::string& folder);
// A regular file, following symbolic links.
bool is_regular_file(const std::string& path);
// Opens the file for reading and reads at most one byte (an empty file succeeds).
Result<void> read_one_byte(const std::string& path);

Result<void> read_whole_file(const std::string& path);
// Opens the path for writing, creating or emptying the file; then closes and deletes it.
Result<void> create_file_and_delete(const std::string& path);
// Creates the path as a new file for reading and writing; then closes and deletes it.
Result<void> create_new_file_and_delete(const std::string& path);
// A TCP connection to 127.0.0.1 on `port`, given up after `timeout_ms`; closed at once.
Result<void> tcp_connect_loopback(std::uint16_t port, int timeout_ms);
// The number of addresses the name resolves to.
Result<std::size_t> resolve_name(const std::string& host, std::uint16_t port);
// Starts the program with the arguments and waits for it.
Result<ChildEnd> run_program(const std::string& program, const std::vector<std::string>& args);
// Starts a copy of this process that exits at once, and waits for it.
Result<ChildEnd> fork_and_wait();
Result<void> unix_socket_connect(const std::string& path);
// Starts the program through posix_spawn and waits for it.
Result<ChildEnd> spawn_and_wait(const std::string& program, const std::vector<std::string>& args);

}  // namespace quorvalent::platform
