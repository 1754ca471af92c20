// Classifying incoming bodies of a plugin group: controls with their defaults, plugin messages
// with their exact text, and every kind of refusal with its text.
#include "channel/classify.hpp"

#include <gtest/gtest.h>

#include <string>

#include "channel/frame.hpp"

namespace quorvalent::channel {
namespace {

// A body as read_frame hands it over: with spare capacity after its end.
std::string body(std::string_view text) {
  // Reserving before assigning leaves at least `kBodyPadding` bytes of capacity past the text,
  // which is the same layout `read_frame` produces (frame_test checks `capacity() >= 2 +
  // kBodyPadding`).
  std::string out;
  out.reserve(text.size() + kBodyPadding);
  out.assign(text);
  return out;
}

// Each call gets a fresh `json::Reader`, so no table case can be affected by state that an earlier
// case left behind.
Result<Incoming> run(std::string_view text) {
  json::Reader reader;
  return classify(reader, body(text));
}

// A body that wrongly classifies turns into the marker text, so the comparison fails with a
// readable value instead of reading `error()` from a success.
std::string error_of(std::string_view text) {
  auto result = run(text);
  return result ? "(classified)" : result.error();
}

// The errors carry three prefixes: syntax and type faults read "a frame that cannot be read:", a
// body with neither a usable control nor a plugin and message pair reads "a frame of unknown
// shape", and a bad control reads "a control frame:". Columns are exact; for example, in
// `{"control":"shutdown"} x` the object takes 22 characters, the space is the 23rd and the `x` is
// reported at column 24.
TEST(Classify, RefusesWithTheTextOfEachFault) {
  const struct {
    std::string body;
    std::string error;
  } cases[] = {
      // Not one JSON value.
      {"", "a frame that cannot be read: EOF while parsing a value at line 1 column 0"},
      {"{\"control\":\"shutdown\"} x", "a frame that cannot be read: trailing characters at line 1 column 24"},
      {"{\"plugin\":\"a\",\"message\":{\"id\":1,}}", "a frame that cannot be read: trailing comma at line 1 column 33"},
      {"{\"plugin\":\"a\",\"message\":[\"\xff\"]}", "a frame that cannot be read: invalid UTF-8 at line 1 column 27"},
      {"{\"plugin\":\"a\",\n\"message\":tru}", "a frame that cannot be read: expected ident at line 2 column 14"},
      // Not the shape of any body.
      {"[1]", "a frame that cannot be read: invalid type: array, expected an object at line 1 column 1"},
      {" \"x\"", "a frame that cannot be read: invalid type: string \"x\", expected an object at line 1 column 2"},
      {"{\"plugin\":5,\"message\":{}}",
       "a frame that cannot be read: invalid type: integer `5`, expected a string at line 1 column 11"},
      {"{\"plugin\":\"a\",\"plugin\":\"b\",\"message\":{}}",
       "a frame that cannot be read: duplicate field `plugin` at line 1 column 15"},
      {"{\"control\":null,\"control\":\"shutdown\"}",
       "a frame that cannot be read: duplicate field `control` at line 1 column 17"},
      {"{\"plugin\":\"a\\udc00\",\"message\":{}}",
       "a frame that cannot be read: lone surrogate in hex escape at line 1 column 13"},
      // Neither a control nor a plugin message.
      {"{}", "a frame of unknown shape"},
      {"{\"plugin\":\"a\"}", "a frame of unknown shape"},
      {"{\"message\":{}}", "a frame of unknown shape"},
      {"{\"plugin\":\"a\",\"message\":null}", "a frame of unknown shape"},
      {"{\"plugin\":null,\"message\":{}}", "a frame of unknown shape"},
      {"{\"control\":null,\"plugin\":\"a\"}", "a frame of unknown shape"},
      // Controls that do not decode.
      {"{\"control\":\"reload\"}",
       "a control frame: unknown variant `reload`, expected one of `load`, `unload`, `app_state`, `shutdown` at "
       "line 1 column 12"},
      {"{\"control\":\"Shutdown\",\"plugin\":\"a\",\"message\":{}}",
       "a control frame: unknown variant `Shutdown`, expected one of `load`, `unload`, `app_state`, `shutdown` at "
       "line 1 column 12"},
      {"{\"control\":7}", "a control frame: invalid type: integer `7`, expected a control name at line 1 column 12"},
      {"{\"control\":\"unload\"}", "a control frame: missing field `plugin` at line 1 column 20"},
      {"{\"control\":\"unload\",\"plugin\":\"a\",\"reloading\":\"yes\"}",
       "a control frame: invalid type: string \"yes\", expected a boolean at line 1 column 46"},
      {"{\"control\":\"unload\",\"plugin\":\"a\",\"reloading\":true,\"reloading\":false}",
       "a control frame: duplicate field `reloading` at line 1 column 51"},
      {"{\"control\":\"app_state\"}", "a control frame: missing field `state` at line 1 column 23"},
      {"{\"control\":\"load\",\"plugin\":\"p\",\"id\":\"i\",\"entry\":\"e\",\"files\":{}}",
       "a control frame: missing field `viewBase` at line 1 column 63"},
      {"{\"control\":\"load\",\n\"id\":\"i\",\"entry\":\"e\",\"files\":{},\"viewBase\":1}",
       "a control frame: missing field `plugin` at line 2 column 45"},
      {"{\"control\":\"load\",\"plugin\":\"p\",\"id\":\"i\",\"entry\":\"e\",\"files\":{},\"viewBase\":1,"
       "\"limits\":{\"memoryMb\":64}}",
       "a control frame: missing field `busyMs` at line 1 column 100"},
      {"{\"control\":\"load\",\"plugin\":\"p\",\"id\":\"i\",\"entry\":\"e\",\"files\":{},\"viewBase\":-3}",
       "a control frame: invalid value: integer `-3`, expected an unsigned integer at line 1 column 75"},
      {"{\"control\":\"load\",\"plugin\":\"p\",\"id\":\"i\",\"entry\":\"e\",\"files\":{},\"viewBase\":1.5}",
       "a control frame: invalid type: floating point `1.5`, expected an unsigned integer at line 1 column 75"},
      {"{\"control\":\"load\",\"plugin\":\"p\",\"id\":\"i\",\"entry\":\"e\",\"files\":{\"a.js\":1},\"viewBase\":1}",
       "a control frame: invalid type: integer `1`, expected a string at line 1 column 69"},
      {"{\"control\":\"load\",\"plugin\":\"p\",\"id\":\"i\",\"entry\":\"e\",\"files\":[],\"viewBase\":1}",
       "a control frame: invalid type: array, expected an object at line 1 column 61"},
      {"{\"control\":\"load\",\"plugin\":\"p\",\"id\":\"i\",\"entry\":\"e\",\"files\":null,\"viewBase\":1}",
       "a control frame: invalid type: null, expected an object at line 1 column 61"},
      {"{\"control\":\"load\",\"plugin\":\"p\",\"id\":\"i\",\"entry\":\"e\",\"files\":{},\"viewBase\":1,"
       "\"grants\":[\"net\",2]}",
       "a control frame: invalid type: integer `2`, expected a string at line 1 column 93"},
      {"{\"control\":\"load\",\"plugin\":\"p\",\"id\":\"i\",\"entry\":\"e\",\"files\":{},\"viewBase\":1,"
       "\"declared\":{\"settingsView\":true}}",
       "a control frame: invalid type: boolean `true`, expected a string at line 1 column 104"},
      {"{\"control\":\"load\",\"plugin\":\"p\",\"id\":\"i\",\"entry\":\"e\",\"files\":{},\"viewBase\":1,"
       "\"limits\":{\"memoryMb\":1,\"busyMs\":2,\"memoryMb\":3}}",
       "a control frame: duplicate field `memoryMb` at line 1 column 111"},
  };
  // Streaming the body after the comparison names the failing case in the test output.
  for (const auto& c : cases) EXPECT_EQ(error_of(c.body), c.error) << c.body;
}

TEST(Classify, HandsOnTheMessageTextExactly) {
  const std::string messages[] = {
      "{\"jsonrpc\":\"2.0\",\"method\":\"ui/event\",\"params\":{}}",
      "{ \"jsonrpc\" : \"2.0\" ,\n\t\"id\" : 7 ,\r\n \"result\" : [ 1 , 2.50 , -0 , 1e400 ] }",
      "{\"text\":\"a\\\"b\\\\c\\u00e9\\ud83d\\ude00\\n\\/"
      "\",\"lone\":\"\\ud800\",\"big\":123456789012345678901234567890}",
      "\"just a string\"",
      "[]",
      "42",
      "false",
  };
  for (const std::string& message : messages) {
    // The second framing puts `message` first, adds spacing, and nests a `"plugin":1` inside
    // `extra` that must not be read as the top-level plugin. The third framing puts a nested
    // unknown field after `message`.
    for (const std::string& framing :
         {"{\"plugin\":\"demo\",\"message\":" + message + "}",
          "\n {\"message\" :  " + message + "  ,  \"extra\":{\"plugin\":1}, \"plugin\":\"demo\" }\r\n",
          "{\"plugin\":\"demo\",\"message\":" + message + ",\"tail\":[{\"a\":[1]}]}"}) {
      // One reader serves all three calls, so anything one classification leaves in the reader
      // must not change the next.
      json::Reader reader;
      // The text copied out of a body that stays, and the text that takes the body over (with
      // and without spare capacity).
      const std::string kept = body(framing);
      // Elements of a braced list are evaluated left to right, so the three `classify` calls run
      // in that order on the shared reader.
      for (auto result :
           {classify(reader, kept), classify(reader, body(framing)), classify(reader, std::string(framing))}) {
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(std::get<PluginMessage>(*result), (PluginMessage{"demo", message})) << framing;
      }
      // The named body passed in must come out unchanged after its message text has been copied
      // from it.
      EXPECT_EQ(kept, framing);
    }
  }
  auto escaped_name = run("{\"pl\\u0075gin\":\"d\\u00e9mo\\n\",\"message\":{}}");
  ASSERT_TRUE(escaped_name.ok()) << escaped_name.error();
  EXPECT_EQ(std::get<PluginMessage>(*escaped_name).plugin, "d\xc3\xa9mo\n");
}

// When a body is refused, `EXPECT_TRUE` has already failed the test, and returning
// `ShutdownControl` lets the caller's comparison run without `std::get` throwing
// `bad_variant_access`.
Control control_of(std::string_view text) {
  auto result = run(text);
  EXPECT_TRUE(result.ok()) << text << ": " << (result ? "" : result.error());
  if (!result) return ShutdownControl{};
  return std::get<Control>(*result);
}

// A `control` key decides the kind of body wherever it stands, even after a complete plugin
// message, and unknown keys next to it are ignored.
TEST(Classify, ControlWinsOverAPluginMessage) {
  EXPECT_EQ(control_of("{\"plugin\":\"a\",\"message\":{},\"control\":\"shutdown\"}"), Control{ShutdownControl{}});
  EXPECT_EQ(control_of("{\"control\":\"shutdown\",\"unknown\":[1,{\"x\":null}]}"), Control{ShutdownControl{}});
}

// `reloading` is false when it is absent or null. The `state` of an app_state control is kept as
// raw JSON text with its inner spacing, and a null state becomes the text "null".
TEST(Classify, DecodesUnloadAndAppState) {
  EXPECT_EQ(control_of("{\"control\":\"unload\",\"plugin\":\"a\"}"), Control{(UnloadControl{"a", false})});
  EXPECT_EQ(control_of("{\"reloading\":true,\"control\":\"unload\",\"plugin\":\"a\"}"),
            Control{(UnloadControl{"a", true})});
  EXPECT_EQ(control_of("{\"control\":\"unload\",\"plugin\":\"a\",\"reloading\":null}"),
            Control{(UnloadControl{"a", false})});
  EXPECT_EQ(control_of("{\"control\":\"app_state\",\"state\": { \"theme\" : \"dark\" } }"),
            Control{AppStateControl{"{ \"theme\" : \"dark\" }"}});
  EXPECT_EQ(control_of("{\"control\":\"app_state\",\"state\":null}"), Control{AppStateControl{"null"}});
}

TEST(Classify, DecodesALoadWithItsDefaults) {
  LoadSpec minimal;
  minimal.plugin = "p";
  minimal.id = "org.p";
  minimal.entry = "main.js";
  // `files` is an ordered vector that follows document order (main.js before lib/a.js). The raw
  // JSON text in `core` spells `\n` and `\"` as escapes, which decode to the same bytes as these
  // C++ literals.
  minimal.files = {{"main.js", "export function activate() {}\n"}, {"lib/a.js", "\"use strict\";"}};
  minimal.view_base = 4096;
  const std::string core =
      R"("control":"load","plugin":"p","id":"org.p","entry":"main.js",)"
      R"("files":{"main.js":"export function activate() {}\n","lib/a.js":"\"use strict\";"},"viewBase":4096)";
  // `minimal` never sets `limits`, `app_state` or `declared`, so the checks below compare its
  // default-constructed values; this equality therefore shows the decoder leaves those fields at
  // the same defaults: limits {256, 10000} and "null" texts.
  EXPECT_EQ(control_of("{" + core + "}"), Control{LoadControl{minimal}});
  EXPECT_EQ(minimal.limits, (Limits{256, 10000}));
  EXPECT_EQ(minimal.app_state, "null");
  EXPECT_EQ(minimal.declared.settings, "null");

  // Null in an optional field gives its default.
  EXPECT_EQ(control_of("{" + core +
                       R"(,"grants":null,"limits":null,"appState":null,"seed":null,"dataDir":null,"declared":null})"),
            Control{LoadControl{minimal}});
  // Inside `declared`, null members fall back to their defaults and the unknown member `other` is
  // skipped.
  EXPECT_EQ(control_of("{" + core + R"(,"declared":{"commands":null,"settings":null,"settingsView":null,"other":1}})"),
            Control{LoadControl{minimal}});

  LoadSpec full = minimal;
  full.grants = {"fs.read:/tmp", "net"};
  full.limits = {512, 250};
  full.app_state = "{\"theme\": \"dark\"}";
  full.seed = std::string(64, 'a');
  full.data_dir = "/data/p";
  full.declared.commands = std::vector<std::string>{"p.run"};
  full.declared.settings = "{ \"n\" : 1 }";
  full.declared.settings_view = "settings.js";
  // `limits` written as busyMs before memoryMb still maps to {512, 250}. `appState` and
  // `declared.settings` keep their raw spacing, and `unknownKey` is ignored.
  EXPECT_EQ(control_of("{" + core + R"(,"grants":["fs.read:/tmp","net"],"limits":{"busyMs":250,"memoryMb":512},)" +
                       R"("appState":{"theme": "dark"},"seed":")" + std::string(64, 'a') +
                       R"(","dataDir":"/data/p","declared":{"commands":["p.run"],"settings":{ "n" : 1 },)" +
                       R"("settingsView":"settings.js"},"unknownKey":true})"),
            Control{LoadControl{full}});

  // A path given twice keeps its first place and its last text.
  auto twice = control_of(R"({"control":"load","plugin":"p","id":"i","entry":"a","viewBase":0,)"
                          R"("files":{"a":"1","b":"2","a":"3"}})");
  // The path "a" appears at positions 1 and 3, so the result is {a,3},{b,2}: the first position
  // with the last text.
  EXPECT_EQ(std::get<LoadControl>(twice).spec.files,
            (std::vector<std::pair<std::string, std::string>>{{"a", "3"}, {"b", "2"}}));
}

// The body is built from `kMaxFrameBytes` copies of 'x'; `head` overwrites the start and `tail`
// overwrites the last two bytes.
TEST(Classify, ReadsBodiesUpToTheFrameLimit) {
  // A plugin message body of exactly the largest frame size.
  const std::string head = "{\"plugin\":\"big\",\"message\":\"";
  const std::string tail = "\"}";
  std::string text(kMaxFrameBytes, 'x');
  text.replace(0, head.size(), head);
  text.replace(text.size() - tail.size(), tail.size(), tail);
  json::Reader reader;
  auto result = classify(reader, body(text));
  ASSERT_TRUE(result.ok()) << result.error();
  const auto& message = std::get<PluginMessage>(*result);
  // The message is the quoted string, and `head` and `tail` each include one of its quotes. With
  // `head` at 27 bytes, the size is kMaxFrameBytes - 27 - 2 + 2 = kMaxFrameBytes - 27.
  EXPECT_EQ(message.message.size(), kMaxFrameBytes - head.size() - tail.size() + 2);
  EXPECT_EQ(message.message.front(), '"');

  // The same reader goes on with small bodies after the large one.
  auto small = classify(reader, body("{\"control\":\"shutdown\"}"));
  ASSERT_TRUE(small.ok());
  EXPECT_EQ(std::get<Control>(*small), Control{ShutdownControl{}});
}

}  // namespace
}  // namespace quorvalent::channel
