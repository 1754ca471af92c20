// The natives as the prelude sees them: bound on the global object, working on the runtime's
// shared state, throwing the errors the prelude relies on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "runtime/natives/chacha20.hpp"
#include "runtime/runtime_fixture.hpp"

namespace quorvalent::runtime::testing {
namespace {

using ::testing::ElementsAre;

// Loads a plugin before each test so the natives are bound, then drops what the load sent, leaving
// each test only its own output.
class NativesTest : public RuntimeFixture {
 protected:
  void SetUp() override {
    RuntimeFixture::SetUp();
    ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
    take_sent();
  }
  // What `expression` gives, as JSON text (typed arrays as arrays of numbers), or the error it
  // throws as "Name: message".
  std::string result_of(const std::string& expression) {
    // The try/catch turns both results and thrown errors into exactly one send, and the trailing 0
    // is the evaluated code's final value. Typed arrays become plain arrays so they print as
    // number lists, and undefined becomes a string since JSON has no form for it.
    eval("try { const r = (" + expression +
         "); send(r instanceof Uint8Array ? Array.from(r) : r === undefined ? 'undefined' : r) }"
         " catch (e) { send(e.name + ': ' + e.message) } 0");
    auto output = take_output();
    // Any count other than one is reported as text, so a missing or doubled send fails the
    // comparison visibly.
    return output.size() == 1 ? output[0] : "(" + std::to_string(output.size()) + " outputs)";
  }
};

TEST_F(NativesTest, WrongArgumentTypesAreTypeErrorsNamingBothTypes) {
  struct Case {
    const char* call;
    const char* error;
  };
  // Each message names the native by its double-underscore name, what it wants and the JavaScript
  // type it got. An ArrayBuffer, a plain array and a typed array of another element type are each
  // told apart from Uint8Array.
  const Case cases[] = {
      {"natives.send(42)", "TypeError: __send takes a string, not a number"},
      {"natives.markDirty('3')", "TypeError: __mark_dirty takes a number, not a string"},
      {"natives.changed()", "TypeError: __changed takes a string, not undefined"},
      {"natives.timerSet(1, '5')", "TypeError: __timer_set takes a number of milliseconds, not a string"},
      {"natives.timerClear(null)", "TypeError: __timer_clear takes a number, not null"},
      {"natives.utf8Encode(Symbol())", "TypeError: __utf8_encode takes a string, not a symbol"},
      {"natives.utf8Decode(new ArrayBuffer(2), false)",
       "TypeError: __utf8_decode takes a Uint8Array, not an ArrayBuffer"},
      {"natives.utf8Decode(new Uint8Array(2), 0)",
       "TypeError: __utf8_decode takes a boolean as its fatal flag, not a number"},
      {"natives.b64Encode(new Uint16Array(2))", "TypeError: __b64_encode takes a Uint8Array, not a Uint16Array"},
      {"natives.b64Encode([1, 2])", "TypeError: __b64_encode takes a Uint8Array, not an array"},
      {"natives.b64Decode({})", "TypeError: __b64_decode takes a string, not an object"},
      {"natives.randomBytes(1n)", "TypeError: __random_bytes takes a number, not a bigint"},
      {"natives.feature(1)", "TypeError: __feature takes a string, not a number"},
  };
  // Results come back as JSON text, so the expected error is quoted the same way.
  for (const Case& c : cases) EXPECT_EQ(result_of(c.call), json::quote(c.error)) << c.call;
}

// Only names of lower-case letters and underscores are looked up; this prelude has no modules
// of its own to load.
TEST_F(NativesTest, FeatureTakesOnlyAFeaturesName) {
  struct Case {
    const char* call;
    const char* error;
  };
  // Empty names, capitals, dots and slashes are refused before any lookup. A well-formed name
  // passes that check and only fails in module resolution, which shows it was turned into a path
  // under ../features/.
  const Case cases[] = {
      {"natives.feature('')", "TypeError: __feature takes a feature's name, not "},
      {"natives.feature('Tools')", "TypeError: __feature takes a feature's name, not Tools"},
      {"natives.feature('../tools')", "TypeError: __feature takes a feature's name, not ../tools"},
      {"natives.feature('tools.js')", "TypeError: __feature takes a feature's name, not tools.js"},
      {"natives.feature('tools')",
       "ReferenceError: Error resolving module '../features/tools.js' from 'quorvalent/prelude/load/tools': the "
       "prelude module quorvalent/prelude/load/tools has no `../features/tools.js`"},
  };
  for (const Case& c : cases) EXPECT_EQ(result_of(c.call), json::quote(c.error)) << c.call;
}

TEST_F(NativesTest, SendPassesJsonOnAndDropsTheRest) {
  // Only the first text is a single JSON value. Text after a value and the empty string are
  // dropped, and the accepted text goes out unchanged, whitespace included.
  eval("natives.send(' {\"a\": [1, 2]}\\n'); natives.send('{\"a\":1} x'); natives.send(''); 0");
  EXPECT_THAT(take_output(), ElementsAre(" {\"a\": [1, 2]}\n"));
  // A message is only checked on its way out, at any depth: deeper than a host frame may nest.
  eval("natives.send('['.repeat(5000) + ']'.repeat(5000)); 0");
  EXPECT_THAT(take_output(), ElementsAre(std::string(5000, '[') + std::string(5000, ']')));
}

TEST_F(NativesTest, Utf8) {
  struct Case {
    const char* expression;
    const char* result;
  };
  // Encoding replaces a lone surrogate with the three bytes of U+FFFD. Decoding keeps a leading
  // byte order mark, so four bytes make a two-unit string, and a subarray decodes only the bytes
  // in its own view.
  const Case cases[] = {
      {"natives.utf8Encode('aé€😀')", "[97,195,169,226,130,172,240,159,152,128]"},
      {"natives.utf8Encode('a\\ud800b')", "[97,239,191,189,98]"},
      {"natives.utf8Decode(new Uint8Array([0xC3, 0x28]), false)", "\"\xEF\xBF\xBD(\""},
      {"natives.utf8Decode(new Uint8Array([0xC3, 0x28]), true)", "\"TypeError: The encoded data was not valid UTF-8\""},
      {"natives.utf8Decode(new Uint8Array([0xEF, 0xBB, 0xBF, 0x61]), true).length", "2"},
      {"natives.utf8Decode(new Uint8Array([0x61, 0x62, 0x63, 0x64]).subarray(1, 3), true)", "\"bc\""},
  };
  for (const Case& c : cases) EXPECT_EQ(result_of(c.expression), c.result) << c.expression;
}

TEST_F(NativesTest, Base64) {
  struct Case {
    const char* expression;
    const char* result;
  };
  // Decoding accepts missing padding, but the bits a last symbol leaves over must be zero, so 'AQ'
  // decodes and 'AR' is refused. Spaces are not skipped, and the error gives the symbol's code and
  // its offset.
  const Case cases[] = {
      {"natives.b64Encode(new Uint8Array([1, 2, 3, 4]))", "\"AQIDBA==\""},
      {"natives.b64Encode(new Uint8Array([9, 1, 2, 3]).subarray(1))", "\"AQID\""},
      {"natives.b64Decode('AQ==')", "[1]"},
      {"natives.b64Decode('AQ')", "[1]"},
      {"natives.b64Decode('AR')", "\"TypeError: not base64: Invalid last symbol 82, offset 1.\""},
      {"natives.b64Decode('A Q')", "\"TypeError: not base64: Invalid symbol 32, offset 1.\""},
  };
  for (const Case& c : cases) EXPECT_EQ(result_of(c.expression), c.result) << c.expression;
}

TEST_F(NativesTest, RandomBytesComeFromTheSeededKeystream) {
  ChaCha20Generator reference(ChaCha20Key{});  // the fixture's seed is 64 zeros
  std::array<std::uint8_t, 12> keystream{};
  reference.fill(keystream);
  auto as_json = [](auto begin, auto end) {
    std::string out;
    for (auto it = begin; it != end; ++it) {
      out += out.empty() ? '[' : ',';
      out += std::to_string(*it);
    }
    out += ']';
    return out;
  };
  EXPECT_EQ(result_of("natives.randomBytes(5)"), as_json(keystream.begin(), keystream.begin() + 5));
  // After 5 bytes the next call starts at byte 8, so the three bytes left over from the first call
  // are never handed out.
  EXPECT_EQ(result_of("natives.randomBytes(4)"), as_json(keystream.begin() + 8, keystream.begin() + 12));
  // Counts are clamped rather than refused: anything above 65536 gives 65536, and negative or NaN
  // gives an empty array.
  EXPECT_EQ(result_of("natives.randomBytes(1e9).length"), "65536");
  EXPECT_EQ(result_of("natives.randomBytes(-3).length"), "0");
  EXPECT_EQ(result_of("natives.randomBytes(NaN).length"), "0");

  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());  // every load restarts the keystream
  take_sent();
  EXPECT_EQ(result_of("natives.randomBytes(5)"), as_json(keystream.begin(), keystream.begin() + 5));
}

TEST_F(NativesTest, NowCountsMillisecondsSinceCreationAcrossLoads) {
  clock_.advance(std::chrono::microseconds(1500));
  // now() returns fractional milliseconds, so after 1.5 ms it is checked as a range rather than an
  // exact value.
  EXPECT_EQ(result_of("natives.now() >= 1.5 && natives.now() < 1.6"), "true");
  const std::string before = result_of("natives.now()");
  ASSERT_TRUE(runtime_->load(trivial_spec()).ok());
  take_sent();
  EXPECT_EQ(result_of("natives.now()"), before) << "a reload does not restart the clock";
}

TEST_F(NativesTest, IdsAreConvertedByTruncation) {
  eval("hooks.timer = (id) => send(String(id)); 0");
  take_sent();
  // Truncation gives 2 for 2.9, and the out-of-range values collapse: 0 for the low ones, and a
  // single top id for 2^64 and 1e300, printed as 18446744073709552000 once it is a JavaScript
  // number again. Equal zero delays make the three timers fire in id order.
  eval("for (const id of [2.9, -4, NaN, 2 ** 64, 1e300]) natives.timerSet(id, 0); 0");
  runtime_->tick();
  EXPECT_THAT(take_output(), ElementsAre("\"0\"", "\"2\"", "\"18446744073709552000\""));
}

TEST_F(NativesTest, ViewIdsAreHandedOutAboveTheBaseAndOnlyThoseAreRendered) {
  channel::LoadSpec based = trivial_spec();
  based.view_base = 1000;
  ASSERT_TRUE(runtime_->load(based).ok());
  EXPECT_EQ(result_of("natives.viewId()"), "1011") << "the configure of the load took 1001 to 1010";
  eval("hooks.render = (id) => JSON.stringify({view: id}); 0");
  take_sent();
  // Only 1001 and 1011 were handed out: 1012 not yet, 5001 is outside, 1000 is the base itself,
  // and 1001.5 truncates to 1001. Patches come out in ascending id order.
  eval("for (const id of [1011, 1012, 5001, 1000, 1001.5]) natives.markDirty(id); 0");
  EXPECT_THAT(take_output(), ElementsAre(R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":1001}})",
                                         R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":1011}})"));
}

}  // namespace
}  // namespace quorvalent::runtime::testing
