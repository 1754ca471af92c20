/*
 * Starts child programs for tests with pipes on their standard streams, and runs them to the end.
 * spawn_program builds argv and an environment merged with extra entries, maps three close-on-exec
 * pipes onto descriptors 0 to 2 through posix_spawn, and closes the child's ends in the parent.
 * run_program writes the input and reads output and error together with poll, so the child never
 * stalls on a full pipe. It then reaps the child and folds its wait status into one number.
 * run_host runs the host program the same way.
 */
#include "support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/host_under_test.hpp"

extern char** environ;

namespace quorvalent::testing {
namespace {

// O_CLOEXEC keeps every pipe end out of the child except where dup2 places it on 0 to 2; the
// callers close the ends.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read = fds[0];
    write = fds[1];
  }
};

}  // namespace

Spawned spawn_program(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& extra_env) {
  Pipe in, out, err;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 leaves the new descriptors 0 to 2 without close-on-exec, so they survive exec while the
  // originals close.
  posix_spawn_file_actions_adddup2(&actions, in.read, 0);
  posix_spawn_file_actions_adddup2(&actions, out.write, 1);
  posix_spawn_file_actions_adddup2(&actions, err.write, 2);

  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // An entry of `extra_env` replaces the inherited variable of the same name.
  auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
  std::vector<std::string> env_storage;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    // Names are compared up to the first '='. For example, an extra "PATH=/x" drops the inherited
    // PATH and is appended at 214. An entry without '=' is compared whole.
    for (const auto& extra : extra_env) replaced = replaced || name_of(extra) == name_of(entry);
    if (!replaced) env_storage.push_back(entry);
  }
  for (const auto& e : extra_env) env_storage.push_back(e);
  std::vector<char*> envp;
  // envp points into env_storage, which must stay alive until posix_spawn returns.
  for (auto& e : env_storage) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid;
  int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. Otherwise reads on output and error would never see end of
  // file, and the child would never see its input end.
  close(in.read);
  close(out.write);
  close(err.write);
  // posix_spawn returns its error number rather than setting errno, so strerror takes spawned; all
  // parent ends are closed before throwing.
  if (spawned != 0) {
    close(in.write);
    close(out.read);
    close(err.read);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(spawned));
  }
  return Spawned{pid, in.write, out.read, err.read};
}

Finished run_program(const std::string& program, const std::vector<std::string>& args, const std::string& input,
                     const std::vector<std::string>& extra_env) {
  const Spawned child = spawn_program(program, args, extra_env);
  int input_fd = child.input;
  const pid_t pid = child.pid;

  Finished result;
  std::size_t written = 0;
  // Empty input closes stdin at once so the child sees end of file. Otherwise the pipe is made
  // non-blocking, so a full pipe cannot stall the read loop.
  if (input.empty()) {
    close(input_fd);
    input_fd = -1;
  } else {
    fcntl(input_fd, F_SETFL, O_NONBLOCK);
  }
  bool out_open = true, err_open = true;
  char buffer[65536];
  while (out_open || err_open) {
    pollfd fds[3];
    int n = 0;
    if (out_open) fds[n++] = {child.output, POLLIN, 0};
    if (err_open) fds[n++] = {child.error, POLLIN, 0};
    if (input_fd >= 0) fds[n++] = {input_fd, POLLOUT, 0};
    // poll waits with no timeout. EINTR retries; any other error leaves the loop and goes on to
    // reap the child.
    if (poll(fds, static_cast<nfds_t>(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == input_fd) {
        // EAGAIN just waits for the next POLLOUT. Any other write error gives up on the input by
        // counting it all as written, which then closes stdin.
        ssize_t w = write(input_fd, input.data() + written, input.size() - written);
        if (w > 0) written += static_cast<std::size_t>(w);
        if (w < 0 && errno != EAGAIN) written = input.size();
        if (written == input.size()) {
          close(input_fd);
          input_fd = -1;
        }
        continue;
      }
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        (fds[i].fd == child.output ? result.out : result.err).append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        if (fds[i].fd == child.output)
          out_open = false;
        else
          err_open = false;
      }
    }
  }
  if (input_fd >= 0) close(input_fd);
  close(child.output);
  close(child.error);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  // A normal exit keeps its code. A signal maps to 128 plus its number, so death by signal 9 gives
  // 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return result;
}

Finished run_host(const std::vector<std::string>& args, const std::string& input,
                  const std::vector<std::string>& extra_env) {
  return run_program(host_program(), args, input, extra_env);
}

}  // namespace quorvalent::testing
