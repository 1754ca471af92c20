// The global object a plugin sees, through the built binary: the language's own globals and the
// web globals the prelude installs, nothing else; URL and URLSearchParams behave as the URL
// standard says, and libraries that parse URLs (zod's z.url()) work on them.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "support/test_host.hpp"

namespace quorvalent::testing {
namespace {

// Loads `source` as main.js (or main.ts) of plugin "p" and gives the text of its first log line.
std::string first_log(const std::string& file, const std::string& source) {
  TestHost host;
  host.load(PluginLoad{.name = "p", .files = {{file, source}}, .entry = file});
  Json log = host.next_call("p", "host/log");
  host.next_where([](const Frame& f) { return f.json["loaded"].raw() == R"("p")"; });
  EXPECT_EQ(host.skipped().back().json["error"].raw(), "null");
  return log["params"]["message"].str();
}

std::set<std::string> split(const std::string& text) {
  std::set<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto comma = text.find(',', start);
    const auto end = comma == std::string::npos ? text.size() : comma;
    if (end > start) out.insert(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The language's globals as the engine gives them (InternalError is the engine's own), and the
// web globals the prelude installs. The engine's DOMException is a web global outside the set,
// and goes.
const char* const kLanguageGlobals =
    "AggregateError,Array,ArrayBuffer,AsyncDisposableStack,Atomics,BigInt,BigInt64Array,BigUint64Array,Boolean,"
    "DataView,Date,DisposableStack,Error,EvalError,FinalizationRegistry,Float16Array,Float32Array,Float64Array,"
    "Function,Infinity,Int16Array,Int32Array,Int8Array,InternalError,Iterator,JSON,Map,Math,NaN,Number,Object,"
    "Promise,Proxy,RangeError,ReferenceError,Reflect,RegExp,Set,SharedArrayBuffer,String,SuppressedError,Symbol,"
    "SyntaxError,TypeError,URIError,Uint16Array,Uint32Array,Uint8Array,Uint8ClampedArray,WeakMap,WeakRef,WeakSet,"
    "decodeURI,decodeURIComponent,encodeURI,encodeURIComponent,escape,eval,globalThis,isFinite,isNaN,parseFloat,"
    "parseInt,undefined,unescape";
const char* const kWebGlobals =
    "AbortController,AbortSignal,Headers,TextDecoder,TextEncoder,URL,URLSearchParams,atob,btoa,clearInterval,"
    "clearTimeout,console,crypto,performance,queueMicrotask,setInterval,setTimeout,structuredClone";

TEST(WebGlobals, TheGlobalObjectHoldsTheLanguagesGlobalsAndTheDocumentedWebGlobalsOnly) {
  const std::set<std::string> actual =
      split(first_log("main.js",
                      "console.log(Object.getOwnPropertyNames(globalThis).join(','));\n"
                      "export function activate() {}\n"));
  std::set<std::string> expected = split(kLanguageGlobals);
  expected.merge(split(kWebGlobals));
  for (const std::string& name : actual) EXPECT_TRUE(expected.count(name)) << "unexpected global " << name;
  for (const std::string& name : expected) EXPECT_TRUE(actual.count(name)) << "missing global " << name;
}

struct UrlCase {
  const char* expression;
  const char* expected;  // the expression's value as JSON, or "throws TypeError"
};

// The cases the URL standard is particular about: normalisation, relative resolution,
// international and numeric hosts, default ports, refusals, and the search parameters.
const std::vector<UrlCase>& url_cases() {
  static const std::vector<UrlCase> table = {
      {"new URL('https://example.com/a/./b/../c?x=1#top').href", R"("https://example.com/a/c?x=1#top")"},
      {"new URL('HTTPS://EXAMPLE.com:443/').href", R"("https://example.com/")"},
      {"new URL('../d?q', 'https://h.test/a/b/c').href", R"("https://h.test/a/d?q")"},
      {"new URL('//other.test/x', 'https://h.test/').href", R"("https://other.test/x")"},
      {"new URL('https://m\u00fcnchen.de/').hostname", R"("xn--mnchen-3ya.de")"},
      {"new URL('http://0x7f.1/').host", R"("127.0.0.1")"},
      {"new URL('http://[::1]:8080/').host", R"("[::1]:8080")"},
      {"new URL('https://a b/').href", "throws TypeError"},
      {"new URL('not a url').href", "throws TypeError"},
      {"new URL('/path')", "throws TypeError"},
      {"new URL('http://h.test:99999/')", "throws TypeError"},
      {"new URL('mailto:someone@example.com').pathname", R"("someone@example.com")"},
      {"new URL('file:///tmp/a%20b.txt').pathname", R"("/tmp/a%20b.txt")"},
      {"new URL('https://user:pa ss@h.test/').password", R"("pa%20ss")"},
      {"new URL('https://h.test/?a=1').origin", R"("https://h.test")"},
      {"URL.canParse('https://h.test/')", "true"},
      {"URL.canParse('https://')", "false"},
      {"(() => { const u = new URL('https://h.test/p'); u.searchParams.append('q', 'a b&c'); return u.href; })()",
       R"("https://h.test/p?q=a+b%26c")"},
      {"(() => { const u = new URL('https://h.test/'); u.pathname = '/x y'; u.hash = 'h'; return u.href; })()",
       R"("https://h.test/x%20y#h")"},
      {"new URLSearchParams('a=1&b=2&a=3').getAll('a')", R"(["1","3"])"},
      {"new URLSearchParams({ x: '\u00e9', y: '+' }).toString()", R"("x=%C3%A9&y=%2B")"},
      {"[...new URLSearchParams([['b', '2'], ['a', '1']]).entries()]", R"([["b","2"],["a","1"]])"},
      {"(() => { const p = new URLSearchParams('c=3&a=1&b=2'); p.sort(); return p.toString(); })()",
       R"("a=1&b=2&c=3")"},
      {"new URLSearchParams('?q=%41+b').get('q')", R"("A b")"},
      {"JSON.stringify(new URL('https://h.test/j'))", R"("\"https://h.test/j\"")"},
      {"Object.prototype.toString.call(new URL('https://h.test/'))", R"("[object URL]")"},
  };
  return table;
}

TEST(WebGlobals, UrlAndUrlSearchParamsFollowTheUrlStandard) {
  std::string source = "const cases = [\n";
  for (const UrlCase& c : url_cases()) source += "  () => " + std::string(c.expression) + ",\n";
  source +=
      "];\n"
      "const results = cases.map((run) => {\n"
      "  try { return JSON.stringify(run()); } catch (e) { return 'throws ' + e.name; }\n"
      "});\n"
      "console.log(JSON.stringify(results));\n"
      "export function activate() {}\n";
  const Json results = Json::parse(first_log("main.js", source));
  ASSERT_EQ(results.size(), url_cases().size());
  for (std::size_t i = 0; i < url_cases().size(); ++i) {
    EXPECT_EQ(results[i].str(), url_cases()[i].expected) << url_cases()[i].expression;
  }
}

TEST(WebGlobals, ZodsUrlSchemaAcceptsValidUrlsAndRefusesInvalidOnes) {
  const std::string source = R"(import { z } from "zod";
const Link = z.url();
const inputs: string[] = [
  "https://example.com/",
  "http://localhost:8080/a?b#c",
  "https://m\u00fcnchen.de/",
  "mailto:someone@example.com",
  "not a url",
  "https://exa mple.com/",
  "",
  "http://[::1",
];
console.log(inputs.map((input) => Link.safeParse(input).success).join(","));
export function activate() {}
)";
  EXPECT_EQ(first_log("main.ts", source), "true,true,true,true,false,false,false,false");
}

// The classes are made at their first read; a plugin that writes the global first keeps what it
// wrote, and one that never reads them never loads them.
TEST(WebGlobals, TheUrlGlobalsAreOrdinaryWritableGlobals) {
  const std::string source = R"(const before = Object.getOwnPropertyDescriptor(globalThis, "URLSearchParams");
globalThis.URLSearchParams = "mine";
const URLBefore = URL;
console.log([
  typeof before.get, globalThis.URLSearchParams, typeof URLBefore, URL === URLBefore,
  Object.getOwnPropertyDescriptor(globalThis, "URL").writable, Object.keys(globalThis).includes("URL"),
].join(","));
export function activate() {}
)";
  EXPECT_EQ(first_log("main.js", source), "function,mine,function,true,true,false");
}

}  // namespace
}  // namespace quorvalent::testing
