#pragma once
// A plugin group run in this process, with a scripted runtime in place of the engine, input the
// test feeds frame by frame, and output collected frame by frame.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "supervisor/group.hpp"
#include "supervisor/queue.hpp"

namespace quorvalent::supervisor::testing {

// Everything the scripted runtimes did, in order, shared by all plugin threads.
class Journal {
 public:
  void add(std::string event);
  std::vector<std::string> events() const;
  // Waits until `event` was recorded; false after the timeout.
  bool wait_for(const std::string& event, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> events_;
};

// A runtime that answers a message by echoing it, and acts on a few scripted messages:
//   "throw", "throw-opaque", "bad-alloc": an exception of that kind escapes;
//   "stop-memory", "stop-busy": the runtime stops itself on that limit;
//   "huge": sends a message of 64 MiB and a little more;
//   "timer": arms a timer 5 ms ahead that sends "tick" when it fires;
//   "thread": sends the name of the thread it runs on and that thread's stack size.
// A load whose entry is "fail.js" fails; a plugin named "no-runtime" cannot be created and one
// named "throws-on-create" throws while being created. Unloading sends "unloading {flag}".
// Every runtime made is numbered from 1 in its journal entries ("a#1 load main.js").
class ScriptedRuntimes {
 public:
  RuntimeFactory factory();
  Journal& journal() { return journal_; }

 private:
  Journal journal_;
  std::atomic<int> made_{0};
};

// A byte stream the test feeds frame by frame; closing it is the end of the input.
class FedInput final : public channel::ByteReader {
 public:
  FedInput();
  Result<std::size_t> read(char* into, std::size_t size) override;
  void frame(std::string_view body);
  void bytes(std::string bytes);
  void close() { feed_.release(); }

 private:
  Sender<std::string> feed_;
  Receiver<std::string> chunks_;
  std::string current_;
  std::size_t offset_ = 0;
};

// Collects written frames; can hold writes back (a host that stops reading) or fail them.
class CollectingOutput final : public channel::ByteWriter {
 public:
  Result<void> write_all(std::string_view prefix, std::string_view body) override;
  std::vector<std::string> bodies() const;
  // Waits until `predicate` holds for the bodies written so far; false after the timeout.
  bool wait_until(const std::function<bool(const std::vector<std::string>&)>& predicate,
                  std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  bool wait_for_body(const std::string& body) const;
  void hold(bool held);
  // The write of frame number `index` (from 0, Hello included) and all later ones fail.
  void fail_from(std::size_t index) { fail_from_ = index; }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> bodies_;
  bool held_ = false;
  std::size_t fail_from_ = SIZE_MAX;
};

// Test frames, read by the classifier below:
//   "load NAME [ENTRY]", "unload NAME", "reload NAME" (an unload for a reload),
//   "state JSON", "shutdown", "to NAME TEXT" (a plugin message); anything else is refused.
Result<channel::Incoming> classify_test_frame(const std::string& body);

// Runs a group on a thread of its own.
class GroupRun {
 public:
  explicit GroupRun(std::optional<std::string> restriction = std::nullopt,
                    std::size_t plugin_stack_bytes = kPluginStackBytes);
  ~GroupRun();

  FedInput& input() { return input_; }
  CollectingOutput& output() { return output_; }
  Journal& journal() { return runtimes_.journal(); }
  // The failures the group told, without the program name that print_error puts before them.
  std::vector<std::string> errors() const;
  bool wait_for_error(const std::string& line) const;

  // Ends the input and waits for the run to return.
  Result<void> finish();
  // Waits for the run to return after a frame that ends it.
  Result<void> wait();

 private:
  ScriptedRuntimes runtimes_;
  FedInput input_;
  CollectingOutput output_;
  mutable std::mutex errors_mutex_;
  mutable std::condition_variable errors_changed_;
  std::vector<std::string> errors_;
  std::optional<Result<void>> outcome_;
  std::thread thread_;
};

std::string hello();

}  // namespace quorvalent::supervisor::testing
