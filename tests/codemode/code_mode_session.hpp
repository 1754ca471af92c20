#pragma once
// The host's side of a code-mode process, for end-to-end tests and benchmarks: starts the built
// binary with --code-mode, writes frames to it and reads the frames it writes. Every read has a
// time limit, so a process that stops answering fails the test instead of hanging it.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvalent::testing {

class CodeModeSession {
 public:
  explicit CodeModeSession(std::chrono::milliseconds timeout = std::chrono::seconds(60));
  ~CodeModeSession();  // kills the process if it still runs
  CodeModeSession(const CodeModeSession&) = delete;
  CodeModeSession& operator=(const CodeModeSession&) = delete;

  void send(std::string_view body);  // one frame
  void send_bytes(std::string_view bytes);
  void close_input();

  // The next frame's body; none when the process closed its output. Throws on a timeout or a
  // broken frame.
  std::optional<std::string> next();

  // Closes the input, waits for the process to end and gives its exit status.
  int wait_exit();
  // What the process wrote on standard error (complete once it has exited).
  std::string errors() const;

 private:
  void read_more();

  std::chrono::milliseconds timeout_;
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_file_ = -1;
  std::string buffer_;
  bool output_ended_ = false;
  std::optional<int> status_;
};

// Frame bodies the host sends.
struct Tool {
  std::string plugin;
  std::string name;
};
std::string run_body(std::string_view code, const std::vector<Tool>& tools = {},
                     std::optional<std::pair<std::uint64_t, std::uint64_t>> memory_mb_and_busy_ms = std::nullopt);
std::string result_body(std::uint64_t id, std::string_view value_json);
std::string error_result_body(std::uint64_t id, std::string_view error);

// A call frame's fields; none for a body that is not a call.
struct Call {
  std::uint64_t id;
  std::uint64_t tool;
  std::string input;  // compact JSON text
};
std::optional<Call> parse_call(std::string_view body);

// A whole run: the run frame, every call answered with what `answer` gives (a result or error
// body; none leaves the call unanswered), until the done frame or the end of the output.
struct Conversation {
  std::vector<std::string> frames;  // after Hello
  int status = -1;
  std::string errors;
  const std::string& last() const { return frames.back(); }
};
using Answer = std::function<std::optional<std::string>(const Call&)>;
Conversation converse(std::string_view run, const Answer& answer = {});

}  // namespace quorvalent::testing
