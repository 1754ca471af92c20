#pragma once
// The host's side of the channel, for end-to-end tests: starts the built binary, writes frames to
// it, reads and decodes every frame it writes, answers the plugin's requests where a test asks it
// to, and checks exact sequences. Every wait has a time limit, so a test never hangs: a frame that
// does not come within it throws, and gtest reports the test as failed with what did come.
//
//   TestHost host;
//   host.load({.name = "a", .files = {{"main.js", "export function activate(api) {}"}}});
//   host.expect_loaded("a");
//   int id = host.request("a", "initialize", "{}");
//   EXPECT_EQ(host.answer("a", id).raw(), R"({"jsonrpc":"2.0","id":1,"result":{}})");
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/json.hpp"

namespace quorvalent::testing {

// A plugin as the load frame carries it; the files live in memory.
struct PluginLoad {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;
  std::string entry = "main.js";
  std::uint64_t view_base = 1000;
  std::vector<std::string> grants = {};
  // memoryMb and busyMs; absent gives the defaults.
  std::optional<std::pair<std::uint64_t, std::uint64_t>> limits = std::nullopt;
  // Further members as raw JSON text, e.g. R"("seed":"00...","appState":{"x":1})".
  std::string extra_members = {};
  std::string id = {};  // "test.{name}" when empty

  std::string body() const;
};

// One frame the process wrote.
struct Frame {
  std::string body;
  Json json;

  bool is_plugin_message(std::string_view plugin = {}) const;
  // The plugin message's JSON-RPC message (null for other frames).
  const Json& message() const { return json["message"]; }
};

class TestHost {
 public:
  struct Options {
    std::vector<std::string> args = {"--group", "official"};
    std::vector<std::string> env = {};
    std::chrono::milliseconds timeout = std::chrono::seconds(30);
    // Checks that the first frame is Hello (and takes it).
    bool expect_hello = true;
    // Another build of the program to run (a benchmark's baseline); empty for this build's.
    std::string binary = {};
  };

  TestHost();
  explicit TestHost(Options options);
  // Ends the input and waits for the process (killing it after the time limit).
  ~TestHost();
  TestHost(const TestHost&) = delete;
  TestHost& operator=(const TestHost&) = delete;

  // Writing.
  void send_frame(std::string_view body);
  void send_bytes(std::string_view bytes);
  void load(const PluginLoad& plugin);
  void unload(std::string_view plugin, bool reloading = false);
  void app_state(std::string_view state_json);
  void shutdown();
  // A plugin message frame with `message_json` inserted unchanged.
  void send(std::string_view plugin, std::string_view message_json);
  // Sends a request with the host's next id and gives that id.
  std::int64_t request(std::string_view plugin, std::string_view method, std::string_view params_json = "{}");
  void notify(std::string_view plugin, std::string_view method, std::string_view params_json = "{}");
  // Answers a request of the plugin.
  void respond(std::string_view plugin, const Json& id, std::string_view result_json);
  void respond_error(std::string_view plugin, const Json& id, int code, std::string_view message);
  void close_input();

  // Requests the plugins send with this method are answered at once by the reading side with
  // the handler's result (raw JSON); they are still recorded as frames.
  using RequestHandler = std::function<std::string(std::string_view plugin, const Json& params)>;
  void on_request(std::string method, RequestHandler handler);

  // Reading, in the order the process wrote.
  Frame next();
  // The next frame must be exactly `body`.
  void expect(std::string_view body);
  void expect_loaded(std::string_view plugin, std::optional<std::string_view> error = std::nullopt);
  void expect_stopped(std::string_view plugin, std::string_view reason, std::string_view message);
  // The next frame must be a message of `plugin`; gives the message.
  Json expect_message(std::string_view plugin);
  // Skips frames until one for which `wanted` holds; the skipped ones are kept in skipped().
  Frame next_where(const std::function<bool(const Frame&)>& wanted);
  // Skips to the message of `plugin` with this method (a notification or a request).
  Json next_call(std::string_view plugin, std::string_view method);
  // Skips to the answer of `plugin` to the host's request `id`.
  Json answer(std::string_view plugin, std::int64_t id);
  const std::vector<Frame>& skipped() const { return skipped_; }
  // Waits until the process wrote nothing more for `quiet`, and gives what it wrote meanwhile.
  std::vector<Frame> drain(std::chrono::milliseconds quiet = std::chrono::milliseconds(200));

  // Stops and resumes reading the process's standard output (a host that is busy elsewhere).
  void pause_reading();
  void resume_reading();

  // Waits for the process to end (within the time limit) and gives its exit status.
  int wait_exit();
  // Everything the process wrote on standard error so far.
  std::string error_text() const;
  // Waits until standard error holds `text`.
  bool wait_for_error(std::string_view text);
  int pid() const { return pid_; }

 private:
  static constexpr std::size_t kMaxPieces = 8;
  void write_bytes(std::string_view bytes);
  void write_pieces(std::span<const std::string_view> pieces);
  // One frame whose body is the pieces joined.
  void write_frame(std::initializer_list<std::string_view> body);
  void send_around(std::string_view plugin, std::string_view head, std::string_view inner);
  void read_output();
  void read_errors();
  [[noreturn]] void timed_out(const std::string& waiting_for);

  Options options_;
  int pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  std::optional<int> status_;
  std::int64_t next_id_ = 1;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Frame> frames_;
  bool output_ended_ = false;
  bool errors_ended_ = false;
  bool paused_ = false;
  std::string error_text_;
  std::string read_fault_;
  std::map<std::string, RequestHandler, std::less<>> handlers_;
  std::mutex write_mutex_;

  std::vector<Frame> skipped_;
  std::thread output_reader_;
  std::thread error_reader_;
};

// A plugin message body as the process writes it.
std::string plugin_frame(std::string_view plugin, std::string_view message_json);
std::string hello_frame(bool sandboxed);

}  // namespace quorvalent::testing
