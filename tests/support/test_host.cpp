/*
 * Runs the program under test as a child process and exchanges length-prefixed JSON frames with
 * it. Writers build frame bodies by string concatenation and send them as gathered writes under
 * write_mutex_. One reader thread decodes standard output into frames_, and another appends
 * standard error to error_text_. The test thread and both readers share mutex_ and the changed_
 * condition variable, and every wait for frames, end of output or error text has a time limit. A
 * request whose method has a handler from on_request is answered on the reader thread before its
 * frame is queued.
 */
#include "support/test_host.hpp"

#include <signal.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <regex>
#include <stdexcept>

#include "support/child_process.hpp"
#include "support/frame_bytes.hpp"
#include "support/host_under_test.hpp"

namespace quorvalent::testing {
namespace {

std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    // The unsigned view keeps bytes of 0x80 and above from comparing as negative, so they are not
    // escaped.
    auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// Builds the tail of a failure report, skipped frames first and then queued ones, each cut to 400
// bytes so one large chunk cannot flood the message.
std::string describe(const std::deque<Frame>& frames, const std::vector<Frame>& skipped) {
  std::string out;
  for (const auto& frame : skipped) out += "\n  skipped: " + frame.body.substr(0, 400);
  for (const auto& frame : frames) out += "\n  queued: " + frame.body.substr(0, 400);
  return out;
}

}  // namespace

// With no files, no grants and no limits, a plugin named a gives
// {"control":"load","plugin":"a","id":"test.a","entry":"main.js","files":{},"viewBase":1000,"grants":[]}.
// Files keep their vector order.
std::string PluginLoad::body() const {
  std::string out = R"({"control":"load","plugin":)" + json_string(name) + R"(,"id":)" +
                    json_string(id.empty() ? "test." + name : id) + R"(,"entry":)" + json_string(entry) +
                    R"(,"files":{)";
  for (std::size_t i = 0; i < files.size(); ++i) {
    if (i) out += ',';
    out += json_string(files[i].first) + ":" + json_string(files[i].second);
  }
  out += R"(},"viewBase":)" + std::to_string(view_base) + R"(,"grants":[)";
  for (std::size_t i = 0; i < grants.size(); ++i) {
    if (i) out += ',';
    out += json_string(grants[i]);
  }
  out += ']';
  // The limits member is written only when set, so leaving it unset lets the process apply its own
  // defaults.
  if (limits) {
    out += R"(,"limits":{"memoryMb":)" + std::to_string(limits->first) + R"(,"busyMs":)" +
           std::to_string(limits->second) + "}";
  }
  // Appended after a comma as raw text, so it must be complete JSON members with no leading comma.
  if (!extra_members.empty()) out += "," + extra_members;
  out += '}';
  return out;
}

bool Frame::is_plugin_message(std::string_view plugin) const {
  if (!json.has("plugin") || !json.has("message") || json["plugin"].type() != Json::Type::string) return false;
  // An empty `plugin` accepts a message of any plugin.
  return plugin.empty() || json["plugin"].str() == plugin;
}

std::string plugin_frame(std::string_view plugin, std::string_view message_json) {
  return R"({"plugin":)" + json_string(plugin) + R"(,"message":)" + std::string(message_json) + "}";
}

std::string hello_frame(bool sandboxed) {
  return std::string(R"({"hello":{"sandboxed":)") + (sandboxed ? "true" : "false") + R"(,"platform":")" +
         host_platform() + R"(","version":"0.1.4"}})";
}

TestHost::TestHost() : TestHost(Options{}) {}

TestHost::TestHost(Options options) : options_(std::move(options)) {
  // A process that went away makes writes fail; that must not kill the test.
  ::signal(SIGPIPE, SIG_IGN);
  // An empty binary option runs this build's program.
  Spawned child =
      spawn_program(options_.binary.empty() ? host_program() : options_.binary, options_.args, options_.env);
  pid_ = child.pid;
  input_ = child.input;
  output_ = child.output;
  errors_ = child.error;
  // Both readers start before the Hello check, because next() only sees frames that read_output
  // has queued.
  output_reader_ = std::thread([this] { read_output(); });
  error_reader_ = std::thread([this] { read_errors(); });
  if (options_.expect_hello) {
    Frame hello = next();
    // Only the sandboxed flag may vary; platform and version must match exactly, with the dots in
    // the version escaped for the regex.
    const std::regex kHello(R"(\{"hello":\{"sandboxed":(true|false),"platform":")" + host_platform() +
                            R"(","version":"0\.1\.4"\}\})");
    if (!std::regex_match(hello.body, kHello)) throw std::runtime_error("the first frame is not Hello: " + hello.body);
  }
}

TestHost::~TestHost() {
  // Ending the input lets a process that reads until end of input exit on its own.
  close_input();
  // A paused reader would never reach end of output, so joining it could block; resuming first
  // lets it drain the pipe.
  resume_reading();
  if (!status_) {
    try {
      wait_exit();
    } catch (...) {
      // wait_exit killed it after the time limit; the test has failed already.
    }
  }
  if (output_reader_.joinable()) output_reader_.join();
  if (error_reader_.joinable()) error_reader_.join();
  // The descriptors are closed only after the readers are joined, because the readers are still
  // reading from them until then.
  if (output_ >= 0) ::close(output_);
  if (errors_ >= 0) ::close(errors_);
}

void TestHost::write_bytes(std::string_view bytes) { write_pieces(std::span(&bytes, 1)); }

void TestHost::write_pieces(std::span<const std::string_view> pieces) {
  // Gathered by the kernel: a frame carrying a large chunk is never copied into one string first.
  std::array<iovec, kMaxPieces> vectors{};
  if (pieces.size() > vectors.size()) throw std::logic_error("test host: too many pieces for one write");
  std::size_t count = 0;
  for (std::string_view piece : pieces) {
    if (piece.empty()) continue;
    vectors[count++] = iovec{const_cast<char*>(piece.data()), piece.size()};
  }
  // The lock keeps frames written by the test thread and answers written by the reader thread from
  // interleaving inside one frame.
  std::lock_guard lock(write_mutex_);
  if (input_ < 0) throw std::runtime_error("the process's input is closed");
  iovec* next = vectors.data();
  while (count > 0) {
    ssize_t wrote = ::writev(input_, next, static_cast<int>(count));
    if (wrote < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error(std::string("cannot write to the process: ") + std::strerror(errno));
    }
    auto left = static_cast<std::size_t>(wrote);
    // Handles partial writes. With pieces of 4 and 10 bytes and writev returning 7, the first
    // vector is dropped with 3 bytes left over, and the second resumes 3 bytes in with 7 to go.
    while (count > 0 && left >= next->iov_len) {
      left -= next->iov_len;
      ++next;
      --count;
    }
    if (count > 0) {
      next->iov_base = static_cast<char*>(next->iov_base) + left;
      next->iov_len -= left;
    }
  }
}

void TestHost::write_frame(std::initializer_list<std::string_view> body) {
  std::array<std::string_view, kMaxPieces> pieces{};
  // One slot is reserved for the length prefix, so a frame holds at most kMaxPieces - 1 body
  // pieces.
  if (body.size() + 1 > pieces.size()) throw std::logic_error("test host: too many pieces for one frame");
  std::size_t size = 0;
  for (std::string_view piece : body) size += piece.size();
  // The prefix string lives until write_pieces returns, which the span pointing at it requires.
  const std::string prefix = length_prefix(static_cast<std::uint32_t>(size));
  pieces[0] = prefix;
  std::copy(body.begin(), body.end(), pieces.begin() + 1);
  write_pieces(std::span(pieces.data(), body.size() + 1));
}

void TestHost::send_frame(std::string_view body) { write_frame({body}); }
void TestHost::send_bytes(std::string_view bytes) { write_bytes(bytes); }
void TestHost::load(const PluginLoad& plugin) { send_frame(plugin.body()); }

void TestHost::unload(std::string_view plugin, bool reloading) {
  send_frame(R"({"control":"unload","plugin":)" + json_string(plugin) + R"(,"reloading":)" +
             (reloading ? "true" : "false") + "}");
}

void TestHost::app_state(std::string_view state_json) {
  send_frame(R"({"control":"app_state","state":)" + std::string(state_json) + "}");
}

void TestHost::shutdown() { send_frame(R"({"control":"shutdown"})"); }

void TestHost::send(std::string_view plugin, std::string_view message_json) {
  write_frame({R"({"plugin":)", json_string(plugin), R"(,"message":)", message_json, "}"});
}

// The params (or result), which may be a large chunk, go out as they are, between the message's
// head and its end.
void TestHost::send_around(std::string_view plugin, std::string_view head, std::string_view inner) {
  // The closing "}}" ends both the JSON-RPC message and the frame, so `head` must open the message
  // and stop just before `inner`.
  write_frame({R"({"plugin":)", json_string(plugin), R"(,"message":)", head, inner, "}}"});
}

std::int64_t TestHost::request(std::string_view plugin, std::string_view method, std::string_view params_json) {
  // Ids count up from 1 separately for each TestHost.
  std::int64_t id = next_id_++;
  send_around(
      plugin,
      R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":)" + json_string(method) + R"(,"params":)",
      params_json);
  return id;
}

void TestHost::notify(std::string_view plugin, std::string_view method, std::string_view params_json) {
  send_around(plugin, R"({"jsonrpc":"2.0","method":)" + json_string(method) + R"(,"params":)", params_json);
}

void TestHost::respond(std::string_view plugin, const Json& id, std::string_view result_json) {
  // raw() repeats the plugin's id exactly as written, whether it is a number or a string.
  send_around(plugin, R"({"jsonrpc":"2.0","id":)" + id.raw() + R"(,"result":)", result_json);
}

void TestHost::respond_error(std::string_view plugin, const Json& id, int code, std::string_view message) {
  send(plugin, R"({"jsonrpc":"2.0","id":)" + id.raw() + R"(,"error":{"code":)" + std::to_string(code) +
                   R"(,"message":)" + json_string(message) + "}}");
}

void TestHost::close_input() {
  // Closing under write_mutex_ keeps a write from running on the descriptor while it closes, and
  // -1 makes later writes throw.
  std::lock_guard lock(write_mutex_);
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

void TestHost::on_request(std::string method, RequestHandler handler) {
  std::lock_guard lock(mutex_);
  handlers_[std::move(method)] = std::move(handler);
}

// A frame is a 4-byte little-endian length followed by that many body bytes. `used` marks consumed
// bytes so that `pending` is not erased after every frame.
void TestHost::read_output() {
  std::string pending;
  std::size_t used = 0;  // bytes of `pending` already taken as frames
  std::vector<char> buffer(1 << 16);
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The pause is checked only before each read. While paused, the pipe fills and the process
      // blocks on its writes, as it would with a busy host.
      changed_.wait(lock, [&] { return !paused_; });
    }
    ssize_t got = ::read(output_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    pending.append(buffer.data(), static_cast<std::size_t>(got));
    for (;;) {
      if (pending.size() - used < 4) break;
      auto* prefix = reinterpret_cast<const unsigned char*>(pending.data() + used);
      // The top byte is widened before the 24-bit shift so the result does not pass through int's
      // sign bit.
      std::size_t size = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | static_cast<std::size_t>(prefix[3]) << 24;
      if (pending.size() - used - 4 < size) break;
      Frame frame;
      frame.body = pending.substr(used + 4, size);
      used += 4 + size;
      std::string fault;
      // A parse error is recorded instead of thrown, so the reader thread keeps running; the frame
      // is still queued with an empty json.
      try {
        frame.json = Json::parse(frame.body);
      } catch (const std::exception& error) {
        fault = error.what();
      }
      RequestHandler handler;
      if (frame.is_plugin_message() && frame.message().has("id") && frame.message().has("method") &&
          frame.message()["method"].type() == Json::Type::string) {
        // The handler is copied under the lock and run without it, so a slow handler never blocks
        // next() or on_request.
        std::lock_guard lock(mutex_);
        if (auto found = handlers_.find(frame.message()["method"].str()); found != handlers_.end())
          handler = found->second;
      }
      if (handler) {
        try {
          respond(frame.json["plugin"].str(), frame.message()["id"],
                  handler(frame.json["plugin"].str(), frame.message()["params"]));
        } catch (const std::exception& error) {
          fault = std::string("answering a request: ") + error.what();
        }
      }
      std::lock_guard lock(mutex_);
      // Only the first fault is kept. next() throws it on its next call.
      if (!fault.empty() && read_fault_.empty()) read_fault_ = fault + " in the frame " + frame.body.substr(0, 400);
      frames_.push_back(std::move(frame));
      changed_.notify_all();
    }
    // Consumed bytes are erased only when nothing is left over or more than 1 MiB is consumed. For
    // example, one 10-byte frame plus two bytes of the next prefix leaves used at 14 of 16, and
    // those bytes stay until the next read completes them.
    if (used > (1 << 20) || used == pending.size()) {
      pending.erase(0, used);
      used = 0;
    }
  }
  std::lock_guard lock(mutex_);
  // End of file or a read error both count as the end of output, which wakes every waiter.
  output_ended_ = true;
  changed_.notify_all();
}

void TestHost::read_errors() {
  char buffer[4096];
  for (;;) {
    ssize_t got = ::read(errors_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    std::lock_guard lock(mutex_);
    error_text_.append(buffer, static_cast<std::size_t>(got));
    changed_.notify_all();
  }
  std::lock_guard lock(mutex_);
  errors_ended_ = true;
  changed_.notify_all();
}

// Takes mutex_ itself, so callers must release it first, as next() does.
void TestHost::timed_out(const std::string& waiting_for) {
  std::lock_guard lock(mutex_);
  throw std::runtime_error("test host: " + waiting_for + describe(frames_, skipped_) +
                           "\n  standard error: " + error_text_);
}

Frame TestHost::next() {
  std::unique_lock lock(mutex_);
  bool ready = changed_.wait_for(lock, options_.timeout, [&] { return !frames_.empty() || output_ended_; });
  // A recorded read fault throws even when a frame is waiting.
  if (!read_fault_.empty()) throw std::runtime_error("test host: " + read_fault_);
  if (frames_.empty()) {
    lock.unlock();
    // A wait that succeeded with an empty queue can only mean the output ended.
    timed_out(ready ? "the process closed its output while a frame was awaited"
                    : "no frame within " + std::to_string(options_.timeout.count()) + " ms");
  }
  Frame frame = std::move(frames_.front());
  frames_.pop_front();
  return frame;
}

void TestHost::expect(std::string_view body) {
  Frame frame = next();
  if (frame.body != body)
    throw std::runtime_error("test host: expected the frame\n  " + std::string(body) + "\nbut got\n  " + frame.body);
}

void TestHost::expect_loaded(std::string_view plugin, std::optional<std::string_view> error) {
  expect(R"({"loaded":)" + json_string(plugin) + R"(,"error":)" + (error ? json_string(*error) : "null") + "}");
}

void TestHost::expect_stopped(std::string_view plugin, std::string_view reason, std::string_view message) {
  expect(R"({"stopped":)" + json_string(plugin) + R"(,"reason":)" + json_string(reason) + R"(,"message":)" +
         json_string(message) + "}");
}

Json TestHost::expect_message(std::string_view plugin) {
  Frame frame = next();
  if (!frame.is_plugin_message(plugin))
    throw std::runtime_error("test host: expected a message of " + std::string(plugin) + " but got " + frame.body);
  return frame.message();
}

Frame TestHost::next_where(const std::function<bool(const Frame&)>& wanted) {
  for (;;) {
    Frame frame = next();
    if (wanted(frame)) return frame;
    // Frames that do not match are kept only in skipped_; the loop ends when a frame matches or
    // next() throws.
    skipped_.push_back(std::move(frame));
  }
}

Json TestHost::next_call(std::string_view plugin, std::string_view method) {
  return next_where([&](const Frame& frame) {
           return frame.is_plugin_message(plugin) && frame.message()["method"].type() == Json::Type::string &&
                  frame.message()["method"].str() == method;
         })
      .message();
}

Json TestHost::answer(std::string_view plugin, std::int64_t id) {
  return next_where([&](const Frame& frame) {
           const Json& message = frame.message();
           // Requiring no method and a numeric id keeps a plugin's own request with the same id
           // from being taken as the answer.
           return frame.is_plugin_message(plugin) && !message.has("method") && message.has("id") &&
                  message["id"].type() == Json::Type::number && message["id"].integer() == id;
         })
      .message();
}

// Each frame that arrives restarts the quiet window, so frames arriving every 100 ms with a 200 ms
// window keep it collecting. It also stops when output has ended and the queue is empty. Read
// faults are not reported here.
std::vector<Frame> TestHost::drain(std::chrono::milliseconds quiet) {
  std::vector<Frame> out;
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!changed_.wait_for(lock, quiet, [&] { return !frames_.empty() || output_ended_; })) break;
    if (frames_.empty()) break;
    while (!frames_.empty()) {
      out.push_back(std::move(frames_.front()));
      frames_.pop_front();
    }
  }
  return out;
}

void TestHost::pause_reading() {
  std::lock_guard lock(mutex_);
  paused_ = true;
}

void TestHost::resume_reading() {
  {
    std::lock_guard lock(mutex_);
    paused_ = false;
  }
  changed_.notify_all();
}

// Polls waitpid every 2 ms until the deadline. On timeout it kills the process, records 128 +
// SIGKILL as the status and throws through timed_out.
int TestHost::wait_exit() {
  if (status_) return *status_;
  auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  int wstatus = 0;
  for (;;) {
    pid_t done = ::waitpid(pid_, &wstatus, WNOHANG);
    if (done == pid_) break;
    if (done < 0 && errno != EINTR) throw std::runtime_error("test host: waitpid failed");
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &wstatus, 0);
      status_ = 128 + SIGKILL;
      timed_out("the process did not end within " + std::to_string(options_.timeout.count()) + " ms");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // A normal exit gives its exit code and a signal gives 128 plus the signal number, so SIGTERM
  // gives 143.
  status_ = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  // Everything the process wrote is read once both its outputs are closed.
  std::unique_lock lock(mutex_);
  // Waits for both readers to reach end of file so that frames_ and error_text_ hold everything
  // the process wrote.
  changed_.wait_for(lock, options_.timeout, [&] { return output_ended_ && errors_ended_; });
  return *status_;
}

std::string TestHost::error_text() const {
  std::lock_guard lock(mutex_);
  return error_text_;
}

bool TestHost::wait_for_error(std::string_view text) {
  std::unique_lock lock(mutex_);
  // Returns false when the time limit passes, instead of throwing.
  return changed_.wait_for(lock, options_.timeout, [&] { return error_text_.find(text) != std::string::npos; });
}

}  // namespace quorvalent::testing
