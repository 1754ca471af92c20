// The view ids a runtime hands out and the checks on what leaves it with view ids in it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "runtime/owned_view_ids.hpp"
#include "runtime/view_id_checks.hpp"

namespace quorvalent::runtime {
namespace {

// start_above only ever raises the next id: base 1000 gives 1001 and 1002, the lower base 10 is
// ignored so 1003 follows, and base 5000 jumps ahead to 5001.
TEST(OwnedViewIds, CountsFromAboveTheBaseAndNeverGoesDown) {
  OwnedViewIds ids;
  ids.start_above(1000);
  EXPECT_EQ(ids.take(), 1001u);
  EXPECT_EQ(ids.take(), 1002u);
  ids.start_above(10);  // a reload with a lower base
  EXPECT_EQ(ids.take(), 1003u);
  ids.start_above(5000);  // a reload with a higher base skips to it
  EXPECT_EQ(ids.take(), 5001u);

  struct Case {
    std::uint64_t id;
    bool owned;
  };
  // Ownership follows the ids actually taken, not the span between bases: the bases 1000 and 5000
  // themselves, 1004 and 5002 past the last takes, and 0 are all refused.
  for (const Case& c : {Case{1000, false}, Case{1001, true}, Case{1003, true}, Case{1004, false}, Case{5000, false},
                        Case{5001, true}, Case{5002, false}, Case{0, false}}) {
    EXPECT_EQ(ids.owns(c.id), c.owned) << c.id;
  }
}

// After start_above(0) the first id taken is 1, and it is owned only once take has returned it.
TEST(OwnedViewIds, NothingIsOwnedBeforeItIsTaken) {
  OwnedViewIds ids;
  ids.start_above(0);
  EXPECT_FALSE(ids.owns(1));
  EXPECT_EQ(ids.take(), 1u);
  EXPECT_TRUE(ids.owns(1));
}

// At the maximum of uint64 the counter sticks at the top instead of wrapping, so take repeats the
// same id and 0 never becomes owned.
TEST(OwnedViewIds, TheTopOfTheRangeDoesNotWrap) {
  constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
  OwnedViewIds ids;
  ids.start_above(top);
  EXPECT_EQ(ids.take(), top);
  EXPECT_EQ(ids.take(), top);
  EXPECT_TRUE(ids.owns(top));
  EXPECT_FALSE(ids.owns(0));
}

// patch_view_id reads the id only when "view" is the very first key, written with no space after
// the colon, as a plain non-negative integer followed by a comma or closing brace; 0 counts, while
// a later key, a minus sign, an exponent, a space, a missing closing brace or empty text all give
// nullopt.
TEST(ViewIdChecks, PatchParamsNameTheirViewFirst) {
  struct Case {
    std::string params;
    std::optional<std::uint64_t> view;
  };
  for (const Case& c : {Case{R"({"view":1001,"ops":[],"seen":0})", 1001}, Case{R"({"view":0,"ops":[]})", 0},
                        Case{R"({"ops":[],"view":1001})", std::nullopt}, Case{R"({"view":1001})", 1001},
                        Case{R"({"view":1001)", std::nullopt}, Case{R"({"view":-1,"ops":[]})", std::nullopt},
                        Case{R"({"view":1e3,"ops":[]})", std::nullopt},
                        Case{R"({"view": 1001,"ops":[]})", std::nullopt}, Case{"", std::nullopt}}) {
    EXPECT_EQ(patch_view_id(c.params), c.view) << c.params;
  }
}

// Two takes above 1000 own 1001 and 1002; every entry must be an object whose numeric "id" is
// owned, in any key order, and the first bad entry decides the refusal text.
TEST(ViewIdChecks, AListOfViewsHoldsOnlyOwnedIds) {
  OwnedViewIds ids;
  ids.start_above(1000);
  ids.take();
  ids.take();
  json::Reader reader;
  struct Case {
    std::string list;
    std::string refusal;  // empty when the list may be sent
  };
  for (const Case& c : {
           Case{"[]", ""},
           Case{R"([{"id":1001,"slot":"panel"},{"slot":"x","id":1002}])", ""},
           Case{R"([{"id":1001},{"id":5001,"slot":"panel"}])", "view 5001 is not this plugin's"},
           Case{R"([{"id":1000}])", "view 1000 is not this plugin's"},
           Case{R"([{"slot":"panel"}])", "a view without an id"},
           Case{R"([{"id":"1001"}])", "a view without an id"},
           Case{R"([1001])", "a view without an id"},
           Case{R"({"id":1001})", "the list of views is not a list"},
           Case{"[", "the list of views is not JSON"},
       }) {
    auto checked = check_views_list(reader, c.list, ids);
    // Success maps to an empty string, so one comparison checks both the accepted lists and the
    // exact refusal message.
    EXPECT_EQ(checked ? std::string() : checked.error(), c.refusal) << c.list;
  }
}

// runtime_only_method parses the whole message and reports a top-level "method" of ui/patch or
// ui/views, with or without an id, after decoding escapes and skipping whitespace; a repeated key
// still yields ui/patch, while names inside params or result, other methods, near names such as
// ui/patchy, or a top-level array give nullopt.
TEST(ViewIdChecks, OnlyTheRuntimeSendsPatchesAndTheListOfViews) {
  json::Reader reader;
  struct Case {
    std::string message;
    std::optional<std::string_view> method;
  };
  for (const Case& c : {
           Case{R"({"jsonrpc":"2.0","method":"ui/patch","params":{"view":5001,"ops":[]}})", "ui/patch"},
           Case{R"({"jsonrpc":"2.0","method":"ui/views","params":{"views":[]}})", "ui/views"},
           Case{R"({"jsonrpc":"2.0","method":"host/log","params":{"message":"ui/patch"}})", std::nullopt},
           Case{R"({"jsonrpc":"2.0","id":3,"result":{"method":"ui/patch"}})", std::nullopt},
           Case{R"({"jsonrpc":"2.0","method":"ui/app_update","params":{}})", std::nullopt},
           Case{R"({"jsonrpc":"2.0","id":7,"method":"ui/patch","params":{"view":5001}})", "ui/patch"},
           Case{R"({"jsonrpc":"2.0","id":8,"params":{"a":["]",{"b":"\"}"}],"c":null},"method":"ui/views"})",
                "ui/views"},
           Case{R"( { "method" : "ui\/patch" } )", "ui/patch"},
           Case{R"({"m\u0065thod":"ui/views"})", "ui/views"},
           Case{R"({"method":"host/log","method":"ui/patch"})", "ui/patch"},
           Case{R"({"method":"ui/patchy","params":{"method":"ui/patch"}})", std::nullopt},
           Case{R"(["ui/patch"])", std::nullopt},
       }) {
    EXPECT_EQ(runtime_only_method(reader, c.message), c.method) << c.message;
  }
}

}  // namespace
}  // namespace quorvalent::runtime
