// Streams, the network and the brokers through the built binary: the tests' host plays the
// application, answers the plugin's calls and feeds its streams.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

// Each test registers this before loading, so every host/events.subscribe request a plugin sends
// is answered with an empty object by the host's handler instead of needing its own respond.
void answer_subscriptions(TestHost& host) {
  host.on_request("host/events.subscribe", [](std::string_view, const Json&) { return std::string("{}"); });
}

// Compares the raw JSON text of "loaded" with the name in quotes, so it matches only a string
// member equal to the name: for "aborter" the raw text must be "\"aborter\"", and a null or
// missing member never matches.
bool loaded(const Frame& frame, std::string_view plugin) {
  return frame.json["loaded"].raw() == "\"" + std::string(plugin) + "\"";
}

// The next "host/log" of the plugin, its message.
std::string next_log(TestHost& host, std::string_view plugin) {
  // Frames passed over while waiting for this call are what the tests later look through with
  // host.skipped().
  return host.next_call(plugin, "host/log")["params"]["message"].str();
}

// The params are built by plain concatenation with no escaping, so stream names and data must need
// none: ("r1", "aGVsbG8=") gives {"stream":"r1","data":"aGVsbG8="}.
void stream_data(TestHost& host, std::string_view plugin, std::string_view stream, std::string_view base64) {
  host.notify(plugin, "stream/data",
              R"({"stream":")" + std::string(stream) + R"(","data":")" + std::string(base64) + R"("})");
}

// Like stream_data, with no escaping of the stream name.
void stream_end(TestHost& host, std::string_view plugin, std::string_view stream) {
  host.notify(plugin, "stream/end", R"({"stream":")" + std::string(stream) + R"("})");
}

// The header is given a mixed-case name and a number; the test expects the request to carry a
// lowercased name and a string value.
const char* const kFetcher = R"(export async function activate(api) {
  const response = await api.net.fetch("https://example.test/data", { headers: { "X-Id": 7 } });
  let bytes = 0;
  for await (const chunk of response.body) bytes += chunk.length;
  console.log(`${response.status} ${response.headers.get("content-type")} ${bytes}`);
})";

// The body's bytes are counted from acknowledgements of 5 and 6, and the log must show their sum,
// 11.
TEST(BrokersEndToEnd, AFetchReadsItsBodyAcknowledgingEachChunkAsItIsTaken) {
  TestHost host;
  answer_subscriptions(host);
  // The grant names the one host the plugin may reach, and the fetch goes to that host.
  host.load(PluginLoad{.name = "fetcher", .files = {{"main.js", kFetcher}}, .grants = {"net:example.test"}});
  Json fetch = host.next_call("fetcher", "host/net.fetch");
  // No method was given, so it goes out as GET; "X-Id": 7 becomes "x-id":"7".
  EXPECT_EQ(fetch["params"].raw(), R"({"url":"https://example.test/data","method":"GET","headers":{"x-id":"7"}})");
  // The first chunk comes before the answer that names its stream.
  stream_data(host, "fetcher", "r1", "aGVsbG8=");
  // The answer names "Content-Type", while the plugin reads "content-type"; the logged
  // "text/plain" shows the lookup ignores case.
  host.respond(
      "fetcher", fetch["id"],
      R"({"status":200,"statusText":"OK","url":"https://example.test/data","headers":{"Content-Type":"text/plain"},"stream":"r1"})");
  // The chunk that came before the answer is acknowledged only now, once the stream is known and
  // the reader takes it, with its decoded size of 5 bytes.
  EXPECT_EQ(host.next_call("fetcher", "host/stream.ack").raw(),
            R"({"jsonrpc":"2.0","method":"host/stream.ack","params":{"stream":"r1","bytes":5}})");
  stream_data(host, "fetcher", "r1", "IHdvcmxk");
  // The second chunk is 6 bytes; with the first, 5 + 6 = 11, the count the log ends with.
  EXPECT_EQ(host.next_call("fetcher", "host/stream.ack")["params"]["bytes"].raw(), "6");
  // The end of the stream ends the plugin's for-await loop, which lets it log.
  stream_end(host, "fetcher", "r1");
  EXPECT_EQ(next_log(host, "fetcher"), "200 text/plain 11");
}

// The body is an async generator yielding a string and then a Uint8Array, and the method is given
// in lower case.
const char* const kUploader = R"(export async function activate(api) {
  async function* parts() { yield "first,"; yield new Uint8Array([115, 101, 99, 111, 110, 100]); }
  const response = await api.net.fetch("https://example.test/up", { method: "put", body: parts() });
  console.log(`${response.status} ${await response.text()}`);
})";

TEST(BrokersEndToEnd, AnIterableBodyIsStreamedWhileTheRequestIsOut) {
  TestHost host;
  answer_subscriptions(host);
  host.load(PluginLoad{.name = "uploader", .files = {{"main.js", kUploader}}, .grants = {"net"}});
  Json fetch = host.next_call("uploader", "host/net.fetch");
  // The method goes out upper-cased, and the body is named by a stream id rather than sent inline.
  EXPECT_EQ(fetch["params"].raw(),
            R"({"url":"https://example.test/up","method":"PUT","headers":{},"bodyStream":"body-1"})");
  // Each yielded part becomes its own stream.write, base64-encoded; the test answers each write
  // before waiting for the next.
  Json first = host.next_call("uploader", "host/stream.write");
  EXPECT_EQ(first["params"].raw(), R"({"stream":"body-1","data":"Zmlyc3Qs"})");
  host.respond("uploader", first["id"], "{}");
  Json second = host.next_call("uploader", "host/stream.write");
  EXPECT_EQ(second["params"].raw(), R"({"stream":"body-1","data":"c2Vjb25k"})");
  host.respond("uploader", second["id"], "{}");
  // The close follows both writes, and the fetch is answered only after it.
  Json close = host.next_call("uploader", "host/stream.close");
  EXPECT_EQ(close["params"].raw(), R"({"stream":"body-1"})");
  host.respond("uploader", close["id"], "{}");
  host.respond("uploader", fetch["id"], R"({"status":201})");
  // The answer has no body stream, so text() gives an empty string and the log ends with a bare
  // space after 201.
  EXPECT_EQ(next_log(host, "uploader"), "201 ");
}

// The abort is triggered from a host event, so it happens while the fetch is still unanswered.
const char* const kAborter = R"(export async function activate(api) {
  const controller = new AbortController();
  const pending = api.net.fetch("https://example.test/slow", { signal: controller.signal });
  api.on("stop", () => controller.abort());
  try { await pending; } catch (error) { console.log(`${error.name}: ${error.message}`); }
})";

TEST(BrokersEndToEnd, AnAbortBeforeTheAnswerCancelsTheCallAndClosesTheLateStream) {
  TestHost host;
  answer_subscriptions(host);
  host.load(PluginLoad{.name = "aborter", .files = {{"main.js", kAborter}}, .grants = {"net"}});
  Json fetch = host.next_call("aborter", "host/net.fetch");
  // Waits for the load report before sending the event whose handler aborts.
  host.next_where([](const Frame& f) { return loaded(f, "aborter"); });
  host.notify("aborter", "host/event", R"({"event":"stop"})");
  // The abort sends host/cancel carrying the id of the fetch it gives up.
  EXPECT_EQ(host.next_call("aborter", "host/cancel")["params"]["id"].raw(), fetch["id"].raw());
  // The awaited fetch rejects with an AbortError and this message.
  EXPECT_EQ(next_log(host, "aborter"), "AbortError: the operation was aborted");
  // Data, the answer naming its stream, and more data all arrive after the abort; the plugin
  // answers by closing that stream.
  stream_data(host, "aborter", "late", "eA==");
  host.respond("aborter", fetch["id"], R"({"status":200,"stream":"late"})");
  stream_data(host, "aborter", "late", "eQ==");
  EXPECT_EQ(host.next_call("aborter", "host/stream.close").raw(),
            R"({"jsonrpc":"2.0","method":"host/stream.close","params":{"stream":"late"}})");
  // An initialize round trip makes the plugin handle everything sent before it, so the loop below
  // sees every frame it wrote about the late stream.
  auto id = host.request("aborter", "initialize");
  host.answer("aborter", id);
  for (const auto& frame : host.skipped()) {
    EXPECT_NE(frame.message()["method"].raw(), R"("host/stream.ack")") << "nothing of the given-up stream is read";
  }
}

const char* const kFiles = R"(export async function activate(api) {
  const bytes = await api.fs.read("logo.png", { encoding: "binary", workspaceId: "w1" });
  console.log(`read ${bytes.constructor.name} ${[...bytes].join(",")}`);
  await api.fs.write("copy.png", bytes);
  try { await api.process.spawn("ls"); } catch (error) { console.log(`${error.name}: ${error.message}`); }
  const watch = await api.fs.watch("src", (paths) => console.log(`changed ${paths.join(",")}`));
  console.log(`watching ${watch.watchId}`);
})";

// Binary data crosses the wire as base64 both ways, and a call without a grant sends nothing.
TEST(BrokersEndToEnd, FilesTravelAsBase64AndAMissingGrantSendsNothing) {
  TestHost host;
  answer_subscriptions(host);
  host.on_request("host/fs.read", [](std::string_view, const Json& params) {
    // The plugin asked for "binary"; on the wire that is "base64", with the workspace passed
    // through.
    EXPECT_EQ(params.raw(), R"({"path":"logo.png","encoding":"base64","workspaceId":"w1"})");
    return std::string(R"({"data":"AAEC/w=="})");
  });
  host.on_request("host/fs.write", [](std::string_view, const Json& params) {
    // The Uint8Array read earlier goes back out as the same base64 text it arrived as.
    EXPECT_EQ(params.raw(), R"({"path":"copy.png","encoding":"base64","data":"AAEC/w=="})");
    return std::string("{}");
  });
  host.on_request("host/fs.watch", [](std::string_view, const Json&) { return std::string(R"({"watchId":"w9"})"); });
  // The grants cover reading and writing but not process, so the spawn must be refused inside the
  // plugin.
  host.load(PluginLoad{.name = "files", .files = {{"main.js", kFiles}}, .grants = {"fs.read:data", "fs.write:data"}});
  EXPECT_EQ(next_log(host, "files"), "read Uint8Array 0,1,2,255");
  // The error's message repeats its name, as the plugin logs name, then message.
  EXPECT_EQ(next_log(host, "files"), "PermissionNotGranted: PermissionNotGranted: files has no grant for process");
  EXPECT_EQ(next_log(host, "files"), "watching w9");
  // The change notification reaches the watcher's callback by the watchId the host gave back.
  host.notify("files", "fs/changed", R"({"watchId":"w9","paths":["src/a.js"]})");
  EXPECT_EQ(next_log(host, "files"), "changed src/a.js");
  // No spawn reaches the host, and the refusal the plugin caught is not reported as an uncaught
  // failure.
  for (const auto& frame : host.skipped()) {
    EXPECT_NE(frame.message()["method"].raw(), R"("host/process.spawn")");
    EXPECT_EQ(frame.body.find("nothing caught it"), std::string::npos) << "a refusal the plugin catches is no failure";
  }
}

const char* const kRunner = R"(export async function activate(api) {
  const child = await api.process.spawn("git", ["log", "--oneline"], { cwd: "/repo" });
  child.stdin.write("q");
  for await (const line of child.stdout.lines()) console.log(`out: ${line}`);
  const { code, signal } = await child.exited;
  console.log(`exit ${code} ${signal}`);
})";

// The child's output, the end of that output and its exit all arrive before the spawn is answered,
// so they must be kept until the answer names the streams and the pid.
TEST(BrokersEndToEnd, AChildStreamsItsOutputAndItsExitMayComeFirst) {
  TestHost host;
  answer_subscriptions(host);
  host.load(PluginLoad{.name = "runner", .files = {{"main.js", kRunner}}, .grants = {"process:git"}});
  Json spawn = host.next_call("runner", "host/process.spawn");
  // Program, arguments and cwd pass through as given.
  EXPECT_EQ(spawn["params"].raw(), R"({"program":"git","args":["log","--oneline"],"cwd":"/repo"})");
  // The program ran and ended before its spawn was answered.
  stream_data(host, "runner", "out-1", "YTEgZmlyc3QKYjI=");
  stream_data(host, "runner", "out-1", "IHNlY29uZAo=");
  stream_end(host, "runner", "out-1");
  // The exit is keyed by pid 41, which the spawn's answer gives only afterwards.
  host.notify("runner", "process/exit", R"({"pid":41,"code":0})");
  host.respond("runner", spawn["id"], R"({"pid":41,"stdin":"in-1","stdout":"out-1","stderr":"err-1"})");
  // The plugin's stdin.write goes out only after the answer names stdin as "in-1", as base64 data.
  Json write = host.next_call("runner", "host/stream.write");
  EXPECT_EQ(write["params"].raw(), R"({"stream":"in-1","data":"cQ=="})");
  host.respond("runner", write["id"], "{}");
  // lines() splits the buffered output into the two lines the logs assert.
  EXPECT_EQ(next_log(host, "runner"), "out: a1 first");
  EXPECT_EQ(next_log(host, "runner"), "out: b2 second");
  // The exit notification has no signal, so the plugin sees null.
  EXPECT_EQ(next_log(host, "runner"), "exit 0 null");
}

const char* const kSettings = R"(import { h } from "quorvalent";
export function activate(api) {
  api.slot("panel", () => h("text", { text: `theme ${api.settings.get("theme")} in ${api.paths.data}` }));
  api.settings.onChange((values) => console.log(`now ${values.theme}`));
  api.host.storage.get({ key: "count" }).then((answer) => console.log(`stored ${answer.value}`));
  api.env.get("HOME").then((home) => console.log(`home ${home}`));
})";

TEST(BrokersEndToEnd, SettingsChangesRedrawTheViewsAndStorageAndEnvironmentGoToTheHost) {
  TestHost host;
  answer_subscriptions(host);
  host.on_request("host/storage.get", [](std::string_view, const Json& params) {
    EXPECT_EQ(params.raw(), R"({"key":"count"})");
    return std::string(R"({"value":3})");
  });
  host.on_request("host/env.get", [](std::string_view, const Json&) { return std::string(R"({"value":"/home/u"})"); });
  // The declared settings and dataDir come in the load's extra members; settings.get and
  // paths.data read them.
  host.load(PluginLoad{.name = "prefs",
                       .files = {{"main.js", kSettings}},
                       .grants = {"env"},
                       .extra_members = R"("declared":{"settings":{"theme":"dark"}},"dataDir":"/data/prefs")"});
  // The slot is drawn once, with the declared theme and data path, before the test waits for the
  // load report.
  Json patch = host.next_call("prefs", "ui/patch");
  EXPECT_NE(patch.raw().find("theme dark in /data/prefs"), std::string::npos) << patch.raw();
  host.next_where([](const Frame& f) { return loaded(f, "prefs"); });
  // The storage and env answers may come back in either order, so the two logs are sorted before
  // comparing.
  std::vector<std::string> logs = {next_log(host, "prefs"), next_log(host, "prefs")};
  std::sort(logs.begin(), logs.end());
  EXPECT_EQ(logs, (std::vector<std::string>{"home /home/u", "stored 3"}));
  // A settings change calls the onChange handler and redraws the slot with the new value.
  host.notify("prefs", "settings/changed", R"({"values":{"theme":"light"}})");
  EXPECT_EQ(next_log(host, "prefs"), "now light");
  EXPECT_NE(host.next_call("prefs", "ui/patch").raw().find("theme light in /data/prefs"), std::string::npos);
}

TEST(BrokersEndToEnd, BadStreamInputIsLoggedAndThePluginGoesOn) {
  const char* reader = R"(export async function activate(api) {
    const response = await api.net.fetch("https://example.test/");
    try { for await (const chunk of response.body) console.log(`chunk ${chunk.length}`); }
    catch (error) { console.log(`failed: ${error.message}`); }
  })";
  TestHost host;
  answer_subscriptions(host);
  host.load(PluginLoad{.name = "reader", .files = {{"main.js", reader}}, .grants = {"net"}});
  Json fetch = host.next_call("reader", "host/net.fetch");
  host.respond("reader", fetch["id"], R"({"status":200,"stream":"s"})");
  stream_data(host, "reader", "s", "YWJj");
  EXPECT_EQ(next_log(host, "reader"), "chunk 3");
  // A data notification with no stream is reported in a log and otherwise ignored.
  host.notify("reader", "stream/data", R"({"data":"YWJj"})");
  EXPECT_NE(next_log(host, "reader").find("stream/data names no stream"), std::string::npos);
  // Data that is not base64 makes the plugin close the stream.
  stream_data(host, "reader", "s", "not base64!");
  EXPECT_EQ(host.next_call("reader", "host/stream.close")["params"].raw(), R"({"stream":"s"})");
  // The runtime reports the notification that failed, and the reader hears of the failure
  // instead of getting the broken chunk; the two may come in either order.
  std::vector<std::string> logs = {next_log(host, "reader"), next_log(host, "reader")};
  std::sort(logs.begin(), logs.end());
  EXPECT_EQ(logs[0], "failed: stream/data for s holds data that is not base64");
  EXPECT_EQ(logs[1].rfind("reader failed in message: ", 0), 0U) << logs[1];
  EXPECT_NE(logs[1].find("stream/data for s holds data that is not base64"), std::string::npos) << logs[1];
  // After both failures the plugin still answers initialize with an empty result.
  auto id = host.request("reader", "initialize");
  EXPECT_EQ(host.answer("reader", id)["result"].raw(), "{}");
}

const char* const kEvents = R"(export async function activate(api) {
  for await (const event of api.net.sse("https://example.test/events")) {
    console.log(`${event.event} ${event.data} ${event.id}`);
    if (event.data === "stop") break;
  }
  const socket = await api.net.websocket("wss://example.test/chat", "v1");
  await socket.send("hello");
  await socket.send(new Uint8Array([1, 2]));
  for await (const message of socket) console.log(typeof message === "string" ? `text ${message}` : `bytes ${message.length}`);
  await socket.close();
  console.log(`closed ${socket.protocol}`);
})";

TEST(BrokersEndToEnd, ServerSentEventsAndAWebSocket) {
  TestHost host;
  answer_subscriptions(host);
  // Writes and closes from the socket and the event stream are answered by these handlers, so the
  // test never has to respond to them.
  host.on_request("host/stream.write", [](std::string_view, const Json&) { return std::string("{}"); });
  host.on_request("host/stream.close", [](std::string_view, const Json&) { return std::string("{}"); });
  host.load(PluginLoad{.name = "events", .files = {{"main.js", kEvents}}, .grants = {"net"}});
  Json fetch = host.next_call("events", "host/net.fetch");
  // sse() sends a fetch that asks for an event stream.
  EXPECT_EQ(fetch["params"]["headers"].raw(), R"({"accept":"text/event-stream"})");
  host.respond("events", fetch["id"], R"({"status":200,"stream":"ev"})");
  // "event: tick\ndata: 1\nid: 9\n\ndata: stop\n\ndata: never\n\n"
  stream_data(host, "events", "ev", "ZXZlbnQ6IHRpY2sKZGF0YTogMQppZDogOQoKZGF0YTogc3RvcAoKZGF0YTogbmV2ZXIKCg==");
  EXPECT_EQ(next_log(host, "events"), "tick 1 9");
  // The second event names no event type, so it is "message", and it keeps id 9 from the first.
  EXPECT_EQ(next_log(host, "events"), "message stop 9");
  // The plugin breaks after "stop", which closes the stream, so the third event is never logged.
  EXPECT_EQ(host.next_call("events", "host/stream.close")["params"].raw(), R"({"stream":"ev"})");

  Json open = host.next_call("events", "host/net.websocket");
  // The single protocol argument goes out as a one-element list.
  EXPECT_EQ(open["params"].raw(), R"({"url":"wss://example.test/chat","protocols":["v1"]})");
  host.respond("events", open["id"], R"({"stream":"ws","protocol":"v1"})");
  // A string is sent as "text"; the Uint8Array that follows goes as base64 "data".
  EXPECT_EQ(host.next_call("events", "host/stream.write")["params"].raw(), R"({"stream":"ws","text":"hello"})");
  EXPECT_EQ(host.next_call("events", "host/stream.write")["params"].raw(), R"({"stream":"ws","data":"AQI="})");
  host.notify("events", "stream/data", R"({"stream":"ws","text":"héllo"})");
  stream_data(host, "events", "ws", "AAEC");
  stream_end(host, "events", "ws");
  // A text message counts for its UTF-8 bytes.
  EXPECT_EQ(host.next_call("events", "host/stream.ack")["params"].raw(), R"({"stream":"ws","bytes":6})");
  EXPECT_EQ(next_log(host, "events"), "text héllo");
  // The binary message is acknowledged with its 3 decoded bytes.
  EXPECT_EQ(host.next_call("events", "host/stream.ack")["params"].raw(), R"({"stream":"ws","bytes":3})");
  EXPECT_EQ(next_log(host, "events"), "bytes 3");
  // When the socket ends, close() sends stream.close, and the protocol logged is the one the
  // answer gave.
  EXPECT_EQ(host.next_call("events", "host/stream.close")["params"].raw(), R"({"stream":"ws"})");
  EXPECT_EQ(next_log(host, "events"), "closed v1");
}

const char* const kHousekeeping = R"(export async function activate(api) {
  const entries = await api.fs.list("notes", { workspaceId: "w" });
  const stat = await api.fs.stat("notes/a.md");
  await api.fs.mkdir("notes/old");
  await api.fs.rename("notes/a.md", "notes/old/a.md");
  await api.fs.remove("notes/tmp", { recursive: true });
  const found = await api.process.which("git");
  await api.process.kill(41, "SIGTERM");
  console.log(`${entries.length} ${stat.size} ${found.path} ${found.realPath}`);
})";

TEST(BrokersEndToEnd, TheOtherFileCallsWhichAndKill) {
  TestHost host;
  answer_subscriptions(host);
  host.on_request("host/fs.list", [](std::string_view, const Json&) { return std::string(R"({"entries":[{},{}]})"); });
  host.on_request("host/fs.stat", [](std::string_view, const Json&) { return std::string(R"({"size":12})"); });
  // One empty-result handler serves the four calls whose answers the plugin does not read.
  for (const char* method : {"host/fs.mkdir", "host/fs.rename", "host/fs.remove", "host/process.kill"})
    host.on_request(method, [](std::string_view, const Json&) { return std::string("{}"); });
  host.on_request("host/process.which",
                  [](std::string_view, const Json&) { return std::string(R"({"path":"/bin/git"})"); });
  host.load(PluginLoad{
      .name = "keeper", .files = {{"main.js", kHousekeeping}}, .grants = {"fs.read", "fs.write", "process"}});
  EXPECT_EQ(host.next_call("keeper", "host/fs.list")["params"].raw(), R"({"path":"notes","workspaceId":"w"})");
  EXPECT_EQ(host.next_call("keeper", "host/fs.stat")["params"].raw(), R"({"path":"notes/a.md"})");
  // mkdir goes out with recursive true though the plugin passed no options.
  EXPECT_EQ(host.next_call("keeper", "host/fs.mkdir")["params"].raw(), R"({"path":"notes/old","recursive":true})");
  EXPECT_EQ(host.next_call("keeper", "host/fs.rename")["params"].raw(),
            R"({"from":"notes/a.md","to":"notes/old/a.md"})");
  EXPECT_EQ(host.next_call("keeper", "host/fs.remove")["params"].raw(), R"({"path":"notes/tmp","recursive":true})");
  EXPECT_EQ(host.next_call("keeper", "host/process.which")["params"].raw(), R"({"program":"git"})");
  EXPECT_EQ(host.next_call("keeper", "host/process.kill")["params"].raw(), R"({"pid":41,"signal":"SIGTERM"})");
  // Two entries, size 12 and the path come from the answers; the answer has no realPath, so it
  // shows as null.
  EXPECT_EQ(next_log(host, "keeper"), "2 12 /bin/git null");
}

}  // namespace
}  // namespace quorvalent::testing
