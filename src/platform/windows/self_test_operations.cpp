// The self-test's operations on Windows. The self-test stops before trying them while Windows has
// no plugin sandbox, but its preparation (process id, home and temporary folders, the home file)
// runs, and the probes are the obvious operations should a sandbox come. The probes Windows has
// no form of are reported as blocked, with the reason they could not be tried.
#include "platform/self_test_operations.hpp"

#include <winsock2.h>
#include <ws2tcpip.h>
// winsock2.h before windows.h, which would bring the old winsock.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "platform/windows/system_error.hpp"

namespace quorvalent::platform {
namespace {

// For C library calls such as _wfopen, fread and _wopen, which report through errno rather than
// GetLastError.
Failure errno_failure() { return fail(std::strerror(errno)); }
// For Win32 calls, whose reason is read from GetLastError.
Failure last_error_failure() { return fail(system_error_text(GetLastError())); }

// Closes the stream when its File goes out of scope; unique_ptr never calls the deleter on null,
// so a failed open needs no close.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The UTF-8 path is turned into UTF-16 so that non-ASCII paths open; a failed _wfopen gives an
// empty File.
File open_file(const std::string& path, const wchar_t* mode) { return File(_wfopen(wide_text(path).c_str(), mode)); }

// Sockets need the library started once per process.
Result<void> start_sockets() {
  // The static runs WSAStartup once, even with several threads; its result is kept, so a failed
  // start is reported again on every later call without being retried.
  static const int started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data);
  }();
  // WSAStartup returns its error code instead of setting WSAGetLastError, so the code itself is
  // described.
  if (started != 0) return fail(system_error_text(static_cast<DWORD>(started)));
  return {};
}

// Owns one socket and closes it when the scope ends; it cannot be copied, so the socket is closed
// once, and the INVALID_SOCKET of a failed socket() is never closed.
class Socket {
 public:
  explicit Socket(SOCKET socket) : socket_(socket) {}
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  ~Socket() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
  }
  SOCKET get() const { return socket_; }

 private:
  SOCKET socket_;
};

// One argument of a command line, quoted the way the C library splits it again.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty()) line.push_back(L' ');
  // An argument with no space, tab or quote goes unquoted; an empty argument is quoted as "" so
  // that it is not lost.
  if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) {
    line.append(argument);
    return;
  }
  line.push_back(L'"');
  // Backslashes are only counted at first, because their meaning depends on whether a quote
  // follows them.
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Before a quote, n backslashes become 2n+1 so that the quote stays literal: a\"b becomes
    // a\\\"b; before any other character they stay as they were.
    line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, L'\\');
  line.push_back(L'"');
}

}  // namespace

int process_id() { return static_cast<int>(GetCurrentProcessId()); }

std::optional<std::string> home_folder() {
  // An unset or empty USERPROFILE is treated as unknown.
  if (const char* home = std::getenv("USERPROFILE"); home && *home) return std::string(home);
  return std::nullopt;
}

std::string temporary_folder() {
  wchar_t buffer[MAX_PATH + 1];
  // GetTempPathW gives 0 on failure and a size above MAX_PATH when the buffer is too small; only a
  // length that fits is used, otherwise C:\Windows\Temp.
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  std::string folder =
      length > 0 && length <= MAX_PATH ? narrow_text(std::wstring_view(buffer, length)) : "C:\\Windows\\Temp";
  while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
  return folder;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // A separator is added only when the folder lacks one; an empty folder gives \name.
  if (path.empty() || (path.back() != '\\' && path.back() != '/')) path.push_back('\\');
  path.append(name);
  return path;
}

Result<std::vector<std::string>> list_folder(const std::string& folder) {
  std::error_code error;
  // The error_code forms report failures as a Failure rather than throwing.
  std::filesystem::directory_iterator entries(std::filesystem::path(wide_text(folder)), error);
  if (error) return fail(error.message());
  std::vector<std::string> paths;
  // increment(error) is used instead of ++, which would throw; each entry's full path is built on
  // the folder exactly as the caller gave it.
  for (auto end = std::filesystem::directory_iterator(); entries != end; entries.increment(error)) {
    if (error) return fail(error.message());
    paths.push_back(join_path(folder, narrow_text(entries->path().filename().wstring())));
  }
  if (error) return fail(error.message());
  // Directory order is not guaranteed, so the UTF-8 paths are sorted by their bytes.
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool is_regular_file(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::path(wide_text(path)), error);
}

Result<void> read_one_byte(const std::string& path) {
  File file = open_file(path, L"rb");
  if (!file) return errno_failure();
  char byte;
  // A read of nothing without a stream error is the end of an empty file, which counts as success.
  if (std::fread(&byte, 1, 1, file.get()) == 0 && std::ferror(file.get())) return errno_failure();
  return {};
}

Result<void> read_whole_file(const std::string& path) {
  File file = open_file(path, L"rb");
  if (!file) return errno_failure();
  char buffer[16384];
  // Reads 16 KiB chunks until a short read, which is either the end or an error; ferror tells the
  // two apart.
  while (std::fread(buffer, 1, sizeof buffer, file.get()) == sizeof buffer) {
  }
  if (std::ferror(file.get())) return errno_failure();
  return {};
}

Result<void> create_file_and_delete(const std::string& path) {
  // The temporary File is closed at the end of the condition, before _wremove, since Windows
  // normally refuses to delete an open file; the removal's result is not checked.
  if (!open_file(path, L"wb")) return errno_failure();
  _wremove(wide_text(path).c_str());
  return {};
}

Result<void> create_new_file_and_delete(const std::string& path) {
  const std::wstring wide = wide_text(path);
  // _O_EXCL fails when the path already exists, so the probe never empties an existing file;
  // _S_IWRITE keeps the new file from being read-only.
  const int file = _wopen(wide.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (file < 0) return errno_failure();
  _close(file);
  _wremove(wide.c_str());
  return {};
}

Result<void> tcp_connect_loopback(std::uint16_t port, int timeout_ms) {
  if (auto started = start_sockets(); !started) return started;
  Socket connection(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (connection.get() == INVALID_SOCKET) return fail(system_error_text(static_cast<DWORD>(WSAGetLastError())));
  u_long non_blocking = 1;
  // Non-blocking, so connect returns at once and select enforces the timeout.
  ioctlsocket(connection.get(), FIONBIO, &non_blocking);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A loopback connection may complete at once.
  if (connect(connection.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return {};
  // WSAEWOULDBLOCK only means the connection is still in progress; any other error is final.
  if (int error = WSAGetLastError(); error != WSAEWOULDBLOCK) return fail(system_error_text(static_cast<DWORD>(error)));
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(connection.get(), &writable);
  FD_SET(connection.get(), &failed);
  // Split into seconds and microseconds: 2500 ms gives {2, 500000}.
  timeval timeout{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
  // Winsock ignores the first argument; it reports a refused connection in the exception set and a
  // completed one in the write set.
  const int ready = select(0, nullptr, &writable, &failed, &timeout);
  if (ready == SOCKET_ERROR) return fail(system_error_text(static_cast<DWORD>(WSAGetLastError())));
  // No ready socket within the timeout is reported as WSAETIMEDOUT.
  if (ready == 0) return fail(system_error_text(WSAETIMEDOUT));
  if (FD_ISSET(connection.get(), &failed)) {
    int error = 0;
    int size = sizeof error;
    // SO_ERROR holds the reason the connection attempt failed.
    getsockopt(connection.get(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size);
    return fail(system_error_text(static_cast<DWORD>(error)));
  }
  return {};
}

Result<std::size_t> resolve_name(const std::string& host, std::uint16_t port) {
  // The error is rewrapped because Result<void> does not convert to Result<std::size_t>.
  if (auto started = start_sockets(); !started) return Failure{started.error()};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // On Windows the getaddrinfo codes are Winsock error codes, so the system can describe them.
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    return fail(system_error_text(static_cast<DWORD>(rc)));
  std::size_t count = 0;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) ++count;
  freeaddrinfo(found);
  return count;
}

Result<ChildEnd> run_program(const std::string& program, const std::vector<std::string>& args) {
  // The program is both the application name and the first word of the command line, which is
  // where the child's own first argument comes from.
  const std::wstring application = wide_text(program);
  std::wstring line;
  append_argument(line, application);
  for (const std::string& arg : args) append_argument(line, wide_text(arg));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  // CreateProcessW may write into the command line, hence the mutable buffer; no handles are
  // inherited.
  if (!CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child))
    return last_error_failure();
  // Only the process handle is needed, for waiting and for the exit code.
  CloseHandle(child.hThread);
  WaitForSingleObject(child.hProcess, INFINITE);
  DWORD code = 0;
  const BOOL known = GetExitCodeProcess(child.hProcess, &code);
  CloseHandle(child.hProcess);
  if (!known) return last_error_failure();
  // A code of 0 is success; the description is always an exit status, so code 3 gives "exit status
  // 3".
  return ChildEnd{code == 0, "exit status " + std::to_string(code)};
}

// The probes with no Windows form fail with their reason, so the self-test reports them as
// blocked.
Result<ChildEnd> fork_and_wait() { return fail("this platform has no fork"); }

Result<void> unix_socket_connect(const std::string&) { return fail("this platform has no Unix sockets here"); }

Result<ChildEnd> spawn_and_wait(const std::string&, const std::vector<std::string>&) {
  return fail("this platform has no posix_spawn");
}

}  // namespace quorvalent::platform
