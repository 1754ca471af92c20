/*
 * Runs the plugin group in-process with test doubles. run_group runs on its own thread: it reads
 * frames from a FedInput queue, classifies them with a word-based format, creates ScriptedRuntime
 * instances whose behaviour is chosen by message words, and writes to a CollectingOutput.
 * CollectingOutput splits the frames back into bodies and can be held to stall the writer.
 * Runtimes record lifecycle events in a shared Journal that tests wait on, and GroupRun collects
 * the group's error lines under their own lock.
 */
#include "supervisor/group_harness.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <utility>

#include "channel/bodies.hpp"
#include "platform/sandbox.hpp"
#include "runtime/engine/end_request.hpp"
#include "support/frame_bytes.hpp"

namespace quorvalent::supervisor::testing {
namespace {

// The calling thread's name as the system keeps it, and the size of its stack.
std::pair<std::string, std::size_t> this_thread_name_and_stack() {
#ifdef _WIN32
  std::string name;
  using GetThreadDescriptionFunction = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  // GetThreadDescription is looked up at run time rather than linked, and the name stays empty
  // when it cannot be found.
  const auto get_description = reinterpret_cast<GetThreadDescriptionFunction>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  wchar_t* description = nullptr;
  if (get_description != nullptr && SUCCEEDED(get_description(GetCurrentThread(), &description)) &&
      description != nullptr) {
    for (const wchar_t* c = description; *c; ++c) name.push_back(static_cast<char>(*c));  // ASCII names only
    LocalFree(description);
  }
  ULONG_PTR low = 0, high = 0;
  GetCurrentThreadStackLimits(&low, &high);
  return {name, static_cast<std::size_t>(high - low)};
#else
  // Zero-filled, so a failed call leaves an empty name.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  pthread_attr_t attr;
  std::size_t stack = 0;
  // The stack size stays 0 if the thread's attributes cannot be read.
  if (pthread_getattr_np(pthread_self(), &attr) == 0) {
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  }
  return {name, stack};
#endif
}

}  // namespace
namespace {

// A runtime driven by message text. Certain words make it throw, report a stop, send an oversized
// answer, set a timer or report thread details; any other message is echoed back through the sink.
class ScriptedRuntime final : public PluginRuntimePort {
 public:
  ScriptedRuntime(std::string tag, OutgoingSink sink, Journal& journal)
      : tag_(std::move(tag)), sink_(std::move(sink)), journal_(journal) {}

  Result<void> load(const channel::LoadSpec& spec) override {
    journal_.add(tag_ + " load " + spec.entry);
    // An entry named fail.js makes the load fail, for tests of load errors.
    if (spec.entry == "fail.js") return fail("the entry failed");
    return {};
  }

  void unload(bool reloading) override {
    journal_.add(tag_ + " unload " + (reloading ? "true" : "false"));
    // The group raises the end request before it queues an unload for good or the shutdown, so
    // the unload's own turn (the disposers) is never cut by it.
    if (!reloading && end_ && !end_->raised()) journal_.add(tag_ + " unloaded before the end request");
    sink_(std::string("\"unloading ") + (reloading ? "true" : "false") + "\"");
  }

  void message(std::string_view json_text) override {
    std::string_view word = json_text;
    // A JSON string such as "throw" has its quotes stripped, so quoted and bare words both match.
    if (word.size() >= 2 && word.front() == '"') word = word.substr(1, word.size() - 2);
    if (word == "throw") throw std::runtime_error("the scripted runtime threw");
    // Throws a value that is not a std::exception, to test how the group handles such throws.
    if (word == "throw-opaque") throw 42;
    if (word == "bad-alloc") throw std::bad_alloc();
    if (word == "stop-memory") {
      // The stop is only recorded here. The group learns of it by reading failure() after the
      // turn.
      failure_ = StopReport{channel::StopReason::memory, "used more than its 1 MiB of memory"};
      return;
    }
    if (word == "stop-busy") {
      failure_ = StopReport{channel::StopReason::busy, "ran JavaScript for more than 5 ms without a break"};
      return;
    }
    if (word == "huge") {
      // Two bytes over the frame limit, with quotes at both ends so it is still a JSON string.
      std::string huge(channel::kMaxFrameBytes + 2, 'x');
      huge.front() = huge.back() = '"';
      sink_(std::move(huge));
      return;
    }
    if (word == "timer") {
      // tick sends "tick" once this deadline has passed. next_deadline exposes the deadline so
      // that the group knows when to wake.
      timer_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(5);
      return;
    }
    if (word == "thread") {
      // Answers with the name and stack size of the thread running the plugin, so tests can check
      // what plugin_stack_bytes did.
      const auto [name, stack] = this_thread_name_and_stack();
      std::string answer = "\"";
      answer.append(name).append(" ").append(std::to_string(stack)).append("\"");
      sink_(std::move(answer));
      return;
    }
    sink_(std::string(json_text));
  }

  void app_state(std::string_view json_text) override { journal_.add(tag_ + " app_state " + std::string(json_text)); }

  void tick() override {
    if (timer_ && *timer_ <= std::chrono::steady_clock::now()) {
      timer_.reset();
      sink_("\"tick\"");
    }
  }

  std::optional<std::chrono::steady_clock::time_point> next_deadline() const override { return timer_; }
  std::optional<StopReport> failure() const override { return failure_; }
  void end_on(std::shared_ptr<const runtime::engine::EndRequest> request) override { end_ = std::move(request); }

 private:
  std::string tag_;
  OutgoingSink sink_;
  Journal& journal_;
  std::optional<StopReport> failure_;
  std::optional<std::chrono::steady_clock::time_point> timer_;
  std::shared_ptr<const runtime::engine::EndRequest> end_;
};

}  // namespace

// Waiters are notified after the lock is released, so they do not wake only to block on the mutex.
void Journal::add(std::string event) {
  {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  changed_.notify_all();
}

std::vector<std::string> Journal::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Returns true as soon as the event is in the journal, including when it was added before the
// call, and false on timeout.
bool Journal::wait_for(const std::string& event, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout,
                           [&] { return std::find(events_.begin(), events_.end(), event) != events_.end(); });
}

RuntimeFactory ScriptedRuntimes::factory() {
  // The lambda captures this, so the ScriptedRuntimes must outlive the factory. "no-runtime" fails
  // by result and "throws-on-create" fails by throwing. made_ counts across all names, so loading
  // a, then b, then a again gives a#1, b#2 and a#3.
  return [this](const std::string& name, OutgoingSink sink) -> Result<std::unique_ptr<PluginRuntimePort>> {
    if (name == "no-runtime") return fail("the JavaScript runtime cannot start: out of memory");
    if (name == "throws-on-create") throw std::runtime_error("creation threw");
    std::string tag = name + "#" + std::to_string(++made_);
    journal_.add(tag + " created");
    return std::unique_ptr<PluginRuntimePort>(std::make_unique<ScriptedRuntime>(tag, std::move(sink), journal_));
  };
}

// make_queue returns a sending end and a receiving end, and FedInput keeps both.
FedInput::FedInput() { std::tie(feed_, chunks_) = make_queue<std::string>(); }

Result<std::size_t> FedInput::read(char* into, std::size_t size) {
  // Skips any empty chunks. When receive returns nothing, the result is 0 bytes, which the reader
  // takes as the end of input.
  while (offset_ == current_.size()) {
    auto next = chunks_.receive();
    if (!next) return std::size_t{0};
    current_ = std::move(*next);
    offset_ = 0;
  }
  std::size_t n = std::min(size, current_.size() - offset_);
  std::memcpy(into, current_.data() + offset_, n);
  offset_ += n;
  return n;
}

void FedInput::frame(std::string_view body) { this->bytes(quorvalent::testing::framed(body)); }

void FedInput::bytes(std::string bytes) { (void)feed_.send(std::move(bytes)); }

Result<void> CollectingOutput::write_all(std::string_view first, std::string_view second) {
  // The writer hands over whole frames, one or several at a time, each with its prefix.
  std::string bytes(first);
  bytes.append(second);
  std::unique_lock lock(mutex_);
  // While held, the writer blocks here, the way a host blocks one that stops reading. hold(false)
  // releases it.
  changed_.wait(lock, [&] { return !held_; });
  for (std::size_t at = 0; at < bytes.size();) {
    // Once fail_from_ bodies have been collected, each further write fails with "Broken pipe".
    if (bodies_.size() >= fail_from_) return fail("Broken pipe");
    auto* prefix = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // A 4-byte little-endian length, so the bytes 05 00 00 00 give 5. The top byte is widened
    // before its shift, so shifting it by 24 does not overflow int.
    std::size_t size = prefix[0] | prefix[1] << 8 | prefix[2] << 16 | static_cast<std::size_t>(prefix[3]) << 24;
    bodies_.push_back(bytes.substr(at + 4, size));
    at += 4 + size;
  }
  changed_.notify_all();
  return {};
}

std::vector<std::string> CollectingOutput::bodies() const {
  std::lock_guard lock(mutex_);
  return bodies_;
}

bool CollectingOutput::wait_until(const std::function<bool(const std::vector<std::string>&)>& predicate,
                                  std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return predicate(bodies_); });
}

bool CollectingOutput::wait_for_body(const std::string& body) const {
  return wait_until([&](const auto& bodies) { return std::find(bodies.begin(), bodies.end(), body) != bodies.end(); });
}

void CollectingOutput::hold(bool held) {
  {
    std::lock_guard lock(mutex_);
    held_ = held;
  }
  changed_.notify_all();
}

// Test frames are space-separated words: "load name [entry]", "unload name", "reload name", "state
// json", "shutdown" and "to name message". For example, to a "x" becomes the message "x" for
// plugin a. A frame in any other shape is a failure.
Result<channel::Incoming> classify_test_frame(const std::string& body) {
  auto space = body.find(' ');
  std::string word = body.substr(0, space);
  std::string rest = space == std::string::npos ? "" : body.substr(space + 1);
  auto second_space = rest.find(' ');
  std::string name = rest.substr(0, second_space);
  std::string tail = second_space == std::string::npos ? "" : rest.substr(second_space + 1);
  if (word == "load") {
    channel::LoadSpec spec;
    spec.plugin = name;
    spec.id = "test." + name;
    // The entry defaults to main.js. "load a fail.js" makes ScriptedRuntime fail the load.
    spec.entry = tail.empty() ? "main.js" : tail;
    return channel::Incoming{channel::Control{channel::LoadControl{std::move(spec)}}};
  }
  if (word == "unload" || word == "reload")
    return channel::Incoming{channel::Control{channel::UnloadControl{name, word == "reload"}}};
  // The state is all the text after the first space, so JSON that contains spaces stays whole.
  if (word == "state") return channel::Incoming{channel::Control{channel::AppStateControl{rest}}};
  if (word == "shutdown") return channel::Incoming{channel::Control{channel::ShutdownControl{}}};
  if (word == "to") return channel::Incoming{channel::PluginMessage{name, tail}};
  return fail("a frame of unknown shape");
}

GroupRun::GroupRun(std::optional<std::string> restriction, std::size_t plugin_stack_bytes) {
  GroupParts parts;
  parts.make_runtime = runtimes_.factory();
  parts.classify = classify_test_frame;
  parts.print_error = [this](std::string_view line) {
    {
      std::lock_guard lock(errors_mutex_);
      errors_.emplace_back(line);
    }
    errors_changed_.notify_all();
  };
  parts.plugin_stack_bytes = plugin_stack_bytes;
  // The thread writes outcome_. wait reads it only after join.
  thread_ = std::thread([this, parts = std::move(parts), restriction = std::move(restriction)] {
    outcome_ = run_group(input_, output_, restriction, false, parts);
  });
}

GroupRun::~GroupRun() {
  if (thread_.joinable()) {
    input_.close();
    // Releases any hold, so that a writer blocked in write_all can finish and the group can end
    // before the join.
    output_.hold(false);
    thread_.join();
  }
}

std::vector<std::string> GroupRun::errors() const {
  std::lock_guard lock(errors_mutex_);
  return errors_;
}

bool GroupRun::wait_for_error(const std::string& line) const {
  std::unique_lock lock(errors_mutex_);
  return errors_changed_.wait_for(lock, std::chrono::seconds(30),
                                  [&] { return std::find(errors_.begin(), errors_.end(), line) != errors_.end(); });
}

Result<void> GroupRun::finish() {
  // Closing the input is the normal way to end the group. The result is the outcome run_group
  // returned.
  input_.close();
  return wait();
}

Result<void> GroupRun::wait() {
  if (thread_.joinable()) thread_.join();
  // The thread has set outcome_ by the time join returns.
  return *outcome_;
}

// The hello frame expected from a group that runs without a sandbox.
std::string hello() {
  return std::string(R"({"hello":{"sandboxed":false,"platform":")") + platform::platform_name() +
         R"(","version":"0.1.4"}})";
}

}  // namespace quorvalent::supervisor::testing
