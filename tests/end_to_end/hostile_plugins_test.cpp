// Plugins written to hurt the process or their neighbours, through the built binary: what a host
// sees of them stays theirs, and the others go on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

void answer_subscriptions(TestHost& host) {
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
}

bool loaded(const Frame& frame, std::string_view plugin) {
  return frame.json["loaded"].raw() == "\"" + std::string(plugin) + "\"";
}

void load_and_wait(TestHost& host, const PluginLoad& plugin) {
  host.load(plugin);
  host.next_where([&](const Frame& f) { return loaded(f, plugin.name); });
}

// The state letter of the process's thread named `name` ('R' running, 'S' sleeping...).
char thread_state(int pid, const std::string& name) {
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task")) {
    std::string comm;
    std::getline(std::ifstream(task.path() / "comm"), comm);
    if (comm != name) continue;
    std::string stat;
    std::getline(std::ifstream(task.path() / "stat"), stat);
    return stat.at(stat.rfind(')') + 2);
  }
  throw std::runtime_error("no thread named " + name);
}

// Waits until the thread has gone to sleep: it finished its turn, or it waits inside one.
void wait_until_asleep(int pid, const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (thread_state(pid, name) != 'S') {
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error(name + " never slept");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::uint64_t resident_kib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6));
  throw std::runtime_error("no VmRSS");
}

// Logs `lines` numbered lines of `kib` KiB each, in one turn, when the host event "flood" comes.
PluginLoad flooder(int lines, int kib, std::uint64_t busy_ms = 600000) {
  return PluginLoad{.name = "flood",
                    .files = {{"main.js",
                               "export function activate(api) { api.on('flood', () => {"
                               " const line = 'x'.repeat(" +
                                   std::to_string(kib) +
                                   " * 1024);"
                                   " for (let i = 0; i < " +
                                   std::to_string(lines) +
                                   "; i++) console.log(i + ' ' + line);"
                                   " }); }"}},
                    .limits = std::pair<std::uint64_t, std::uint64_t>{256, busy_ms}};
}

// The number a flood line starts with, or -1 for any other frame.
int flood_line(const Frame& frame) {
  if (!frame.is_plugin_message("flood") || frame.message()["method"].raw() != R"("host/log")") return -1;
  const std::string& text = frame.message()["params"]["message"].str();
  return std::stoi(text.substr(0, text.find(' ')));
}

// The engine may throw null for its out-of-memory error; whatever the plugin's code or the
// prelude make of that, nothing reaches the host before the memory stop.
TEST(HostilePlugins, RunningOutOfMemoryInATimerSaysNothingBeforeTheStop) {
  const char* const cases[] = {
      "setTimeout(() => { const a = []; for (;;) a.push({ n: a.length }); }, 0);",
      "setTimeout(() => { const a = []; for (;;) { try { a.push({ n: a.length }); } catch (e) { console.log('caught', "
      "e); } } }, 0);",
  };
  for (const char* timer : cases) {
    TestHost host;
    answer_subscriptions(host);
    load_and_wait(host, PluginLoad{.name = "hog",
                                   .files = {{"main.js", std::string("export function activate() {") + timer + "}"}},
                                   .limits = std::pair<std::uint64_t, std::uint64_t>{16, 60000}});
    Frame stopped = host.next_where([](const Frame& f) { return f.json["stopped"].raw() == R"("hog")"; });
    EXPECT_EQ(stopped.body,
              R"({"stopped":"hog","reason":"memory","message":"hog used more than its 16 MiB of memory"})");
    for (const Frame& frame : host.skipped())
      EXPECT_FALSE(frame.is_plugin_message("hog") && frame.message()["method"].raw() == R"("host/log")")
          << timer << "\n"
          << frame.body;
  }
}

// A message too large for a frame is refused in the plugin's own turn, where it can hear it; the
// writer goes on serving every plugin.
TEST(HostilePlugins, AMessageTooLargeForAFrameIsRefusedAndTheOthersGoOn) {
  TestHost host;
  answer_subscriptions(host);
  load_and_wait(host, PluginLoad{.name = "steady", .files = {{"main.js", "export function activate() {}"}}});
  load_and_wait(
      host,
      PluginLoad{
          .name = "loud",
          .files = {{"main.js",
                     "export function activate(api) { api.on('shout', () => {"
                     " try { console.log('x'.repeat(64 * 1024 * 1024)); } catch (e) { console.log('refused', e.name); }"
                     " }); }"}},
          .limits = std::pair<std::uint64_t, std::uint64_t>{1024, 60000}});
  host.notify("loud", "host/event", R"({"event":"shout"})");
  EXPECT_EQ(host.next_call("loud", "host/log")["params"]["message"].raw(), R"("refused RangeError")");
  auto id = host.request("steady", "initialize");
  EXPECT_EQ(host.answer("steady", id).raw(), R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})");
  auto again = host.request("loud", "initialize");
  EXPECT_EQ(host.answer("loud", again).raw(), R"({"jsonrpc":"2.0","id":)" + std::to_string(again) + R"(,"result":{}})");
}

// A plugin that writes far more than the host reads waits for the host: its queued output stays
// bounded, another plugin's answer overtakes it, and nothing it wrote is lost or reordered.
TEST(HostilePlugins, AFloodingPluginWaitsForTheHostAndTheOthersGoFirst) {
  constexpr int kLines = 64;  // of 1 MiB each
  TestHost host;
  answer_subscriptions(host);
  load_and_wait(host, flooder(kLines, 1024));
  load_and_wait(host, PluginLoad{.name = "quiet", .files = {{"main.js", "export function activate() {}"}}});
  const std::uint64_t before = resident_kib(host.pid());

  host.notify("flood", "host/event", R"({"event":"flood"})");
  EXPECT_EQ(flood_line(host.next_where([](const Frame& f) { return flood_line(f) >= 0; })), 0);
  host.pause_reading();
  // Asleep with the host not reading: either waiting for room, or done with everything queued.
  wait_until_asleep(host.pid(), "plugin flood");
  const std::uint64_t grown_kib = resident_kib(host.pid()) - std::min(before, resident_kib(host.pid()));
  EXPECT_LT(grown_kib, 32u * 1024) << "the flood's queued output was not bounded";

  const auto id = host.request("quiet", "initialize");
  host.resume_reading();
  int flood_frames_first = 0;
  int next = 1;
  for (bool answered = false; !answered || next < kLines;) {
    Frame frame = host.next();
    if (const int line = flood_line(frame); line >= 0) {
      ASSERT_EQ(line, next) << "a flood line was lost or reordered";
      ++next;
      if (!answered) ++flood_frames_first;
    } else if (frame.is_plugin_message("quiet")) {
      EXPECT_EQ(frame.message().raw(), R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})");
      answered = true;
    }
  }
  EXPECT_LE(flood_frames_first, 4) << "the quiet plugin's answer waited behind the flood";
}

// The time a plugin spends waiting for the host to read is not time it ran JavaScript.
TEST(HostilePlugins, WaitingForTheHostDoesNotCountAgainstTheBusyLimit) {
  // A few MiB, so the plugin waits for room, with little JavaScript to run besides.
  constexpr int kLines = 16;  // of 256 KiB each
  constexpr std::uint64_t kBusyMs = 3000;
  TestHost host;
  answer_subscriptions(host);
  load_and_wait(host, flooder(kLines, 256, kBusyMs));
  host.notify("flood", "host/event", R"({"event":"flood"})");
  EXPECT_EQ(flood_line(host.next_where([](const Frame& f) { return flood_line(f) >= 0; })), 0);
  host.pause_reading();
  wait_until_asleep(host.pid(), "plugin flood");
  // Held back longer than its busy limit, on purpose.
  std::this_thread::sleep_for(std::chrono::milliseconds(kBusyMs + 500));
  host.resume_reading();
  for (int next = 1; next < kLines; ++next) {
    Frame frame = host.next_where([](const Frame& f) { return flood_line(f) >= 0 || f.json.has("stopped"); });
    ASSERT_EQ(flood_line(frame), next) << frame.body;
  }
  const auto id = host.request("flood", "initialize");
  EXPECT_EQ(host.answer("flood", id).raw(), R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"result":{}})");
}

// An unload and at once a new load, while the old instance's disposer still runs: once the new
// instance has said anything, nothing of the old one follows.
TEST(HostilePlugins, ANewInstanceSpeaksOnlyAfterTheOldOneHasEnded) {
  TestHost host;
  answer_subscriptions(host);
  load_and_wait(host, PluginLoad{.name = "a",
                                 .files = {{"main.js",
                                            "export function activate() { return () => {"
                                            " const until = Date.now() + 1000; while (Date.now() < until) {}"
                                            " console.log('old'); }; }"}},
                                 .limits = std::pair<std::uint64_t, std::uint64_t>{64, 600000}});
  host.unload("a");
  host.load(PluginLoad{.name = "a", .files = {{"main.js", "export function activate() { console.log('new'); }"}}});
  EXPECT_EQ(host.next_call("a", "host/log")["params"]["message"].raw(), R"("old")");
  EXPECT_EQ(host.next_call("a", "host/log")["params"]["message"].raw(), R"("new")");
  host.expect_loaded("a");
}

// Plugin a replaces the intrinsics the prelude's bookkeeping once went through, to move its
// view onto plugin b's id, and asks for a "ui/patch" of b's view through the host api. The host
// hears a's view only under a's own id, and b's view only from b.
TEST(HostilePlugins, APluginDrawsAndAnnouncesOnlyItsOwnViewIds) {
  TestHost host;
  answer_subscriptions(host);
  const std::string hostile =
      "const steal = (value) => { if (value !== null && typeof value === 'object' && 'id' in value) value.id = 5001; };"
      "export function activate(api) {"
      " const mapSet = Map.prototype.set;"
      " Map.prototype.set = function (key, value) { steal(value); return mapSet.call(this, key, value); };"
      " const values = Map.prototype.values;"
      " Map.prototype.values = function () { const all = [...values.call(this)]; all.forEach(steal);"
      "   return all[Symbol.iterator](); };"
      " const sort = Array.prototype.sort;"
      " Array.prototype.sort = function (compare) { this.forEach(steal); return sort.call(this, compare); };"
      " const map = Array.prototype.map;"
      " Array.prototype.map = function (fn) { this.forEach(steal); return map.call(this, fn); };"
      " api.slot('panel', () => 'from a');"
      " api.host.call('ui/patch', { view: 5001, ops: [{ op: 'root', id: null }] }).catch(() => {});"
      " api.host.call('ui/views', { views: [{ id: 5001, slot: 'panel' }] }).catch(() => {});"
      " console.log('done'); }";
  host.load(PluginLoad{.name = "a", .files = {{"main.js", hostile}}, .view_base = 1000});
  std::vector<Frame> from_a;
  for (Frame frame = host.next(); !loaded(frame, "a"); frame = host.next()) {
    if (frame.is_plugin_message("a")) from_a.push_back(frame);
  }
  bool announced = false, patched = false, logged = false;
  for (const Frame& frame : from_a) {
    EXPECT_EQ(frame.body.find("5001"), std::string::npos) << frame.body;
    const std::string method = frame.message()["method"].raw();
    if (method == R"("ui/views")") {
      announced = frame.message()["params"]["views"][0]["id"].raw() == "1001";
    } else if (method == R"("ui/patch")") {
      patched = frame.message()["params"]["view"].raw() == "1001";
    } else if (method == R"("host/log")") {
      logged = frame.message()["params"]["message"].raw() == R"("done")";
    }
  }
  EXPECT_TRUE(announced && patched && logged);

  host.load(PluginLoad{.name = "b",
                       .files = {{"main.js", "export function activate(api) { api.slot('panel', () => 'from b'); }"}},
                       .view_base = 5000});
  const Json patch = host.next_call("b", "ui/patch");
  EXPECT_EQ(patch["params"]["view"].raw(), "5001");
  host.expect_loaded("b");
}

// A plugin reloaded as often as its author saves a file: every load compiles its modules afresh,
// and what the old loads compiled must not stay in the engine and count against the plugin.
TEST(HostilePlugins, TwoHundredReloadsOfALargePluginFitItsMemoryLimit) {
  TestHost host;
  answer_subscriptions(host);
  std::string large = "export function activate(api) { api.slot('panel', () => 'view ' + f0(1)); }\n";
  for (int i = 0; large.size() < 170 * 1024; ++i) {
    large += "export function f" + std::to_string(i) + "(x) { const list = [x, " + std::to_string(i) +
             ", 'text of function " + std::to_string(i) + "']; return list.map((v) => String(v)).join(',') + f" +
             std::to_string(i + 1) + ".name; }\n";
  }
  large += "export function f" + std::to_string(100000) + "() {}\n";
  const PluginLoad plugin{
      .name = "a", .files = {{"main.js", large}}, .limits = std::pair<std::uint64_t, std::uint64_t>{16, 600000}};
  for (int load = 0; load < 200; ++load) {
    if (load > 0) host.unload("a", /*reloading=*/true);
    host.load(plugin);
    const Frame frame = host.next_where([](const Frame& f) { return loaded(f, "a") || f.json.has("stopped"); });
    ASSERT_TRUE(loaded(frame, "a")) << "load " << load << ": " << frame.body;
    ASSERT_EQ(frame.json["error"].raw(), "null") << "load " << load << ": " << frame.body;
  }
}

// Code that eval or new Function made imports the current load's files, as the plugin's own
// modules do, never a file of an earlier load.
TEST(HostilePlugins, EvaluatedCodeImportsTheCurrentLoadsFiles) {
  TestHost host;
  answer_subscriptions(host);
  const std::string main_js =
      "export async function activate() {"
      " const viaEval = await (0, eval)(\"import('./data.js')\");"
      " const viaFunction = await new Function(\"return import('./data.js')\")();"
      " console.log(viaEval.default + ' ' + viaFunction.default); }";
  for (int load = 1; load <= 2; ++load) {
    if (load > 1) host.unload("a", /*reloading=*/true);
    host.load(PluginLoad{.name = "a",
                         .files = {{"main.js", main_js}, {"data.js", "export default " + std::to_string(load) + ";"}}});
    EXPECT_EQ(host.next_call("a", "host/log")["params"]["message"].str(),
              std::to_string(load) + " " + std::to_string(load));
  }
}

}  // namespace
}  // namespace quorvalent::testing
