/*
 * Drives the host binary in `--code-mode` as a child process. Its standard input and output are
 * pipes, and its standard error goes to an unlinked temporary file. `send` writes length-prefixed
 * frames to the child. `next` reads the child's output into `buffer_` under a poll timeout and
 * cuts whole frames from it. `wait_exit` closes the input and reaps the child. `converse` ties
 * these together: it expects a hello first, sends one run body, collects frames up to the first
 * `done` frame, and answers tool calls through the caller's `Answer`. The `*_body` helpers build
 * the JSON bodies that are sent.
 */
#include "code_mode_session.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <simdjson.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "json/writer.hpp"
#include "support/frame_bytes.hpp"
#include "support/host_under_test.hpp"

extern char** environ;

namespace quorvalent::testing {
namespace {

// `write` may take only part of the bytes, so the loop repeats from where it stopped and retries
// when interrupted by a signal.
void write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t wrote = ::write(fd, bytes.data(), bytes.size());
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("writing to the process failed: ") + std::strerror(errno));
    }
    bytes.remove_prefix(static_cast<std::size_t>(wrote));
  }
}

// Setting `fd` to -1 makes a second close do nothing; this is needed because the destructor closes
// `input_` again after `close_input` or `wait_exit` has already closed it.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

CodeModeSession::CodeModeSession(std::chrono::milliseconds timeout) : timeout_(timeout) {
  int in[2], out[2];
  // With `O_CLOEXEC` the parent's pipe ends do not leak into the child. The child still gets
  // descriptors 0 and 1, because a descriptor made by `dup2` does not inherit the close-on-exec
  // flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // Standard error goes to a file, so a chatty process can never block on it.
  FILE* errors = std::tmpfile();
  if (errors == nullptr) throw std::runtime_error("tmpfile failed");
  // `dup` keeps the temporary file open after `fclose`, and `errors()` reads it back later through
  // this descriptor.
  errors_file_ = ::dup(fileno(errors));
  std::fclose(errors);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errors_file_, 2);
  const std::string program = host_program();
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>("--code-mode"), nullptr};
  const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]);
  ::close(out[1]);
  // The parent closes the child's pipe ends first, so `output_` reads 0 once the child exits, and
  // the child sees end of input once `input_` is closed.
  input_ = in[1];
  output_ = out[0];
  // `posix_spawn` returns its error number instead of setting `errno`, so `spawned` is the value
  // passed to `strerror`.
  if (spawned != 0) throw std::runtime_error(std::string("cannot start the host binary: ") + std::strerror(spawned));
  // A process that exits early must not kill the test with SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
}

CodeModeSession::~CodeModeSession() {
  close_fd(input_);
  close_fd(output_);
  // Kill and reap only a child that `wait_exit` has not already collected.
  if (!status_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  close_fd(errors_file_);
}

void CodeModeSession::send(std::string_view body) { send_bytes(testing::framed(body)); }

void CodeModeSession::send_bytes(std::string_view bytes) { write_all(input_, bytes); }

void CodeModeSession::close_input() { close_fd(input_); }

// Waits up to `timeout_` for output. A time-out throws, a read of 0 marks the end of output, and
// any bytes read are appended to `buffer_`.
void CodeModeSession::read_more() {
  pollfd wanted{output_, POLLIN, 0};
  const int ready = ::poll(&wanted, 1, static_cast<int>(timeout_.count()));
  if (ready == 0) throw std::runtime_error("no frame from the process within the time limit");
  if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
  char chunk[65536];
  const ssize_t got = ::read(output_, chunk, sizeof chunk);
  if (got < 0 && errno != EINTR) throw std::runtime_error("reading from the process failed");
  if (got == 0) output_ended_ = true;
  if (got > 0) buffer_.append(chunk, static_cast<std::size_t>(got));
}

std::optional<std::string> CodeModeSession::next() {
  for (;;) {
    // The length is little-endian: the bytes 02 00 00 00 followed by `{}` give a size of 2 and the
    // frame `{}`. Until all 4 + size bytes are buffered, the loop reads more.
    if (buffer_.size() >= 4) {
      const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data());
      const std::size_t size = p[0] | (p[1] << 8) | (p[2] << 16) | (std::size_t{p[3]} << 24);
      if (buffer_.size() >= 4 + size) {
        std::string body = buffer_.substr(4, size);
        buffer_.erase(0, 4 + size);
        return body;
      }
    }
    // Output that ends while bytes are still buffered means a frame was cut short.
    if (output_ended_) {
      if (!buffer_.empty()) throw std::runtime_error("the output ended inside a frame");
      return std::nullopt;
    }
    read_more();
  }
}

// Closing the input first lets the child see end of input and exit. `waitpid` is then polled every
// millisecond until the deadline. A death by signal is reported as 128 plus the signal number;
// SIGKILL, for example, gives 137.
int CodeModeSession::wait_exit() {
  close_input();
  if (status_) return *status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout_;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      return *status_;
    }
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the process did not exit in time");
    ::usleep(1000);
  }
}

// `pread` reads from explicit offsets starting at 0, so every call returns the whole log and never
// moves the file offset the child writes through.
std::string CodeModeSession::errors() const {
  std::string text;
  char chunk[4096];
  for (off_t at = 0;;) {
    const ssize_t got = ::pread(errors_file_, chunk, sizeof chunk, at);
    if (got <= 0) break;
    text.append(chunk, static_cast<std::size_t>(got));
    at += got;
  }
  return text;
}

// Builds `{"run":{"code":…,"tools":[…],"limits":{"memoryMb":…,"busyMs":…}}}`. The `limits` object
// is left out when no pair is given.
std::string run_body(std::string_view code, const std::vector<Tool>& tools,
                     std::optional<std::pair<std::uint64_t, std::uint64_t>> memory_mb_and_busy_ms) {
  std::string body = R"({"run":{"code":)" + json::quote(code) + R"(,"tools":[)";
  for (std::size_t i = 0; i < tools.size(); ++i) {
    if (i > 0) body += ',';
    body += R"({"plugin":)" + json::quote(tools[i].plugin) + R"(,"name":)" + json::quote(tools[i].name) + "}";
  }
  body += ']';
  if (memory_mb_and_busy_ms)
    body += R"(,"limits":{"memoryMb":)" + std::to_string(memory_mb_and_busy_ms->first) + R"(,"busyMs":)" +
            std::to_string(memory_mb_and_busy_ms->second) + "}";
  return body + "}}";
}

std::string result_body(std::uint64_t id, std::string_view value_json) {
  return R"({"result":{"id":)" + std::to_string(id) + R"(,"value":)" + std::string(value_json) + "}}";
}

std::string error_result_body(std::uint64_t id, std::string_view error) {
  return R"({"result":{"id":)" + std::to_string(id) + R"(,"error":)" + json::quote(error) + "}}";
}

// Returns nothing for any frame that is not an object with a `call` holding `id`, `tool` and
// `input`. The `input` is re-serialized in minified form so tests can compare it as text. The
// parser is `thread_local` so it can be reused.
std::optional<Call> parse_call(std::string_view body) {
  thread_local simdjson::dom::parser parser;
  simdjson::dom::element root;
  if (parser.parse(body.data(), body.size()).get(root)) return std::nullopt;
  simdjson::dom::element call;
  if (root["call"].get(call)) return std::nullopt;
  Call parsed;
  if (call["id"].get(parsed.id) || call["tool"].get(parsed.tool)) return std::nullopt;
  simdjson::dom::element input;
  if (call["input"].get(input)) return std::nullopt;
  parsed.input = simdjson::minify(input);
  return parsed;
}

// The `done` frame is kept in `frames` and ends the loop. A call gets no reply when no `Answer` is
// given or when the `Answer` returns nothing.
Conversation converse(std::string_view run, const Answer& answer) {
  CodeModeSession session;
  Conversation conversation;
  std::optional<std::string> hello = session.next();
  if (!hello || hello->rfind(R"({"hello":)", 0) != 0) throw std::runtime_error("no hello from the process");
  session.send(run);
  while (std::optional<std::string> frame = session.next()) {
    conversation.frames.push_back(*frame);
    if (frame->rfind(R"({"done":)", 0) == 0) break;
    if (std::optional<Call> call = parse_call(*frame); call && answer) {
      if (std::optional<std::string> reply = answer(*call)) session.send(*reply);
    }
  }
  conversation.status = session.wait_exit();
  conversation.errors = session.errors();
  return conversation;
}

}  // namespace quorvalent::testing
