/*
 * Linux system calls that each touch one resource (a file, a folder, a loopback TCP port, a Unix
 * socket, name resolution or a child process) and return the errno text of any refusal. Descriptor
 * closes whatever was opened on every return path. wait_for turns a wait status into the ChildEnd
 * that all three process-starting calls share.
 */
#include "platform/self_test_operations.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

extern char** environ;

namespace quorvalent::platform {
namespace {

// The overload without arguments reads errno when it is called, so it must run before anything
// else can overwrite errno.
Failure errno_failure(int error) { return fail(std::strerror(error)); }
Failure errno_failure() { return errno_failure(errno); }

// Owns one descriptor and closes it at scope end; copying is deleted so nothing is closed twice,
// and a negative value from a failed open is never closed.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

 private:
  int fd_;
};

// The argument vector of a program; the texts stay owned by the caller.
std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  // execve and posix_spawn need a null-terminated vector; its pointers are valid only while
  // program and args live.
  argv.push_back(nullptr);
  return argv;
}

Result<ChildEnd> wait_for(pid_t child) {
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return errno_failure();
  }
  // Only exit status 0 succeeds; exit 3 gives {false, "exit status 3"}.
  if (WIFEXITED(status))
    return ChildEnd{WEXITSTATUS(status) == 0, "exit status " + std::to_string(WEXITSTATUS(status))};
  if (WIFSIGNALED(status)) return ChildEnd{false, "signal " + std::to_string(WTERMSIG(status))};
  return ChildEnd{false, "wait status " + std::to_string(status)};
}

}  // namespace

int process_id() { return static_cast<int>(getpid()); }

std::optional<std::string> home_folder() {
  // A non-empty HOME wins; otherwise the password entry of the real user id is used.
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no bound, and 16384 bytes are used then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      *found->pw_dir)
    return std::string(found->pw_dir);
  return std::nullopt;
}

std::string temporary_folder() {
  if (const char* folder = std::getenv("TMPDIR"); folder && *folder) return folder;
  return "/tmp";
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string path(folder);
  // join_path("/tmp", "a") and join_path("/tmp/", "a") both give "/tmp/a"; an empty folder gives
  // "/a".
  if (path.empty() || path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

Result<std::vector<std::string>> list_folder(const std::string& folder) {
  struct DirCloser {
    void operator()(DIR* dir) const { closedir(dir); }
  };
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return errno_failure();
  std::vector<std::string> paths;
  // readdir returns null both at the end and on error; errno cleared here tells the two apart
  // below.
  errno = 0;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") paths.push_back(join_path(folder, name));
  }
  if (errno != 0) return errno_failure();
  std::sort(paths.begin(), paths.end());
  return paths;
}

bool is_regular_file(const std::string& path) {
  struct stat info {};
  // stat follows symbolic links, so a link to a regular file counts.
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

Result<void> read_one_byte(const std::string& path) {
  Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return errno_failure();
  char byte;
  // A read of zero bytes from an empty file also succeeds.
  while (read(file.get(), &byte, 1) < 0) {
    if (errno != EINTR) return errno_failure();
  }
  return {};
}

Result<void> read_whole_file(const std::string& path) {
  Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return errno_failure();
  char buffer[16384];
  for (;;) {
    ssize_t got = read(file.get(), buffer, sizeof buffer);
    if (got == 0) return {};
    if (got < 0 && errno != EINTR) return errno_failure();
  }
}

Result<void> create_file_and_delete(const std::string& path) {
  {
    // O_TRUNC empties any existing file at the path before the unlink removes it.
    Descriptor file(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file.valid()) return errno_failure();
  }
  unlink(path.c_str());
  return {};
}

Result<void> create_new_file_and_delete(const std::string& path) {
  {
    // O_EXCL fails with EEXIST when the path exists, so no existing file is touched.
    Descriptor file(open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!file.valid()) return errno_failure();
  }
  unlink(path.c_str());
  return {};
}

Result<void> tcp_connect_loopback(std::uint16_t port, int timeout_ms) {
  // Non-blocking, so poll can bound the connect by timeout_ms.
  Descriptor socket_fd(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket_fd.valid()) return errno_failure();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return {};
  if (errno != EINPROGRESS) return errno_failure();
  pollfd waiting{socket_fd.get(), POLLOUT, 0};
  int ready;
  // Each retry after an interruption starts the full timeout again.
  while ((ready = poll(&waiting, 1, timeout_ms)) < 0) {
    if (errno != EINTR) return errno_failure();
  }
  if (ready == 0) return errno_failure(ETIMEDOUT);
  int error = 0;
  socklen_t size = sizeof error;
  // Writability alone is not success: SO_ERROR holds the outcome, for example ECONNREFUSED when
  // nothing listens.
  if (getsockopt(socket_fd.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return errno_failure();
  if (error != 0) return errno_failure(error);
  return {};
}

Result<std::size_t> resolve_name(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    // Only EAI_SYSTEM leaves its cause in errno; other codes have their own text.
    if (rc == EAI_SYSTEM) return errno_failure();
    return fail(gai_strerror(rc));
  }
  std::size_t count = 0;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) ++count;
  freeaddrinfo(found);
  return count;
}

Result<ChildEnd> run_program(const std::string& program, const std::vector<std::string>& args) {
  // The child reports a failed exec through this pipe; a successful exec closes it unwritten.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) return errno_failure();
  Descriptor report_read(report[0]);
  std::vector<char*> argv = argument_vector(program, args);
  pid_t child;
  {
    // The write end closes in the parent when this block ends, so only the child holds it;
    // otherwise the read below would never see end of file.
    Descriptor report_write(report[1]);
    child = fork();
    if (child < 0) return errno_failure();
    if (child == 0) {
      execve(program.c_str(), argv.data(), environ);
      const int error = errno;
      (void)!write(report_write.get(), &error, sizeof error);
      _exit(127);
    }
  }
  int exec_error = 0;
  ssize_t got;
  // Returns 0 bytes when a successful exec closes the pipe, or the child's errno when exec fails.
  while ((got = read(report_read.get(), &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  // The child is reaped in both cases, so no zombie remains.
  Result<ChildEnd> ended = wait_for(child);
  // A missing program gives ENOENT's text rather than "exit status 127".
  if (got == static_cast<ssize_t>(sizeof exec_error)) return errno_failure(exec_error);
  return ended;
}

Result<ChildEnd> fork_and_wait() {
  pid_t child = fork();
  if (child < 0) return errno_failure();
  if (child == 0) _exit(0);
  return wait_for(child);
}

Result<void> unix_socket_connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // sun_path must also fit the terminating NUL, which the zeroed address supplies.
  if (path.size() >= sizeof address.sun_path) return errno_failure(ENAMETOOLONG);
  std::memcpy(address.sun_path, path.data(), path.size());
  Descriptor socket_fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!socket_fd.valid()) return errno_failure();
  while (connect(socket_fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    if (errno != EINTR) return errno_failure();
  }
  return {};
}

Result<ChildEnd> spawn_and_wait(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv = argument_vector(program, args);
  pid_t child;
  // posix_spawn returns its error instead of setting errno.
  if (int rc = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), environ); rc != 0)
    return errno_failure(rc);
  return wait_for(child);
}

}  // namespace quorvalent::platform
