// The views' diff without an engine: elements from a small model of our own, the operations
// compared as text, and the retained tree carried from render to render.
#include "runtime/views/diff.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "runtime/views/patch_text.hpp"

namespace quorvalent::runtime::views {
namespace {

// kind says which field holds the value: text for a string or an object's JSON, number or boolean
// otherwise, and a function kind uses none of them.
struct Prop {
  std::string name;
  ValueKind kind = ValueKind::string;
  std::string text;  // a string, or an object's JSON
  double number = 0;
  bool boolean = false;
};

// When string is set the element stands for a bare text child and type, key, props and children
// are ignored.
struct El {
  std::string type;
  std::optional<std::string> key;
  std::vector<Prop> props;
  std::vector<El> children;
  // A child that is a bare string (its `type` is then unused).
  std::optional<std::string> string;
};

// Helpers that build props of each kind; a handler carries no text, only its name.
El text_child(std::string text) { return El{.string = std::move(text)}; }
Prop str(std::string name, std::string text) { return Prop{std::move(name), ValueKind::string, std::move(text)}; }
Prop num(std::string name, double number) { return Prop{std::move(name), ValueKind::number, {}, number}; }
Prop handler(std::string name) { return Prop{std::move(name), ValueKind::function}; }
Prop object(std::string name, std::string json) { return Prop{std::move(name), ValueKind::object, std::move(json)}; }

// Serves the source calls Diff<ModelSource> makes from El values, and keeps the recorded handlers
// and limit failures for the tests to inspect.
class ModelSource {
 public:
  struct Item {
    const El* element = nullptr;
    bool text = false;
  };
  struct Ref {
    const Prop* prop;
  };

  std::vector<std::string> handlers;
  std::vector<std::string> failures;

  // The text flag comes from whether the element is a bare string, so the calls after it treat
  // such a child as a "text" node with no key.
  Item as_element(Item&& raw) { return Item{raw.element, raw.element->string.has_value()}; }
  std::string_view type(Item& item) { return item.text ? "text" : std::string_view(item.element->type); }
  const std::optional<std::string>& key(Item& item) { return item.text ? none_ : item.element->key; }
  template <class Visit>
  void members(Item& item, std::string_view children, Visit&& visit) {
    if (item.text) {
      Ref ref{nullptr};
      visit(Member{"text", ValueKind::string, *item.element->string}, ref);
      return;
    }
    for (const Prop& prop : item.element->props) {
      if (prop.name == children) continue;
      Ref ref{&prop};
      visit(Member{prop.name, prop.kind, prop.text, prop.number, prop.boolean}, ref);
    }
  }
  bool member_set(Item& item, std::string_view name) {
    if (item.text) return name == "text";
    for (const Prop& prop : item.element->props)
      if (prop.name == name) return true;
    return false;
  }
  std::vector<Item> children(Item& item, std::string_view) {
    std::vector<Item> list;
    if (!item.text)
      for (const El& child : item.element->children) list.push_back(Item{&child});
    return list;
  }
  // shape and text read the El directly, so they work on items made before as_element has set the
  // flag.
  ChildShape shape(Item& item) { return item.element->string ? ChildShape::text : ChildShape::element; }
  std::optional<std::string_view> raw_type(Item& item) { return std::string_view(item.element->type); }
  std::string_view text(Item& item) { return *item.element->string; }
  // The model has no canvas, so every node reports zero canvas commands.
  std::size_t canvas_commands(Item&) { return 0; }
  void record_handler(std::uint64_t id, std::string_view path, Ref&) {
    handlers.push_back(std::to_string(id) + ":" + std::string(path));
  }
  // Answers with the prop's stored text as is, and other_json never offers another form.
  std::optional<std::string_view> sign(std::uint64_t, std::string_view, Ref& ref) { return ref.prop->text; }
  std::optional<std::string_view> other_json(Ref&) { return std::nullopt; }
  // Both failures record their message before throwing DiffAborted, which passes out of patches to
  // the caller.
  [[noreturn]] void fail_limit(const std::string& message) {
    failures.push_back(message);
    throw DiffAborted{};
  }
  [[noreturn]] void fail_depth() {
    failures.push_back("too deep");
    throw DiffAborted{};
  }
  void poll() {}

 private:
  // An empty optional kept alive in the source, so key can return a reference for text items.
  std::optional<std::string> none_;
};

// The operations of each render in turn, on one retained tree.
std::vector<std::string> patches(const std::vector<std::optional<El>>& renders, ModelSource& source) {
  // One tree carries over all renders, so each render is diffed against the last; reset is true
  // only for the first.
  RetainedTree tree;
  std::vector<std::string> out;
  bool reset = true;
  for (const auto& render : renders) {
    std::string ops;
    // A fresh Diff per render writes that render's operations into its own string.
    Diff<ModelSource> diff(source, tree, ops);
    if (render) {
      diff.patch(ModelSource::Item{&*render}, reset);
    } else {
      // An absent render means nothing is drawn, which removes the old root and sets the root to
      // null.
      diff.patch(std::nullopt, reset);
    }
    out.push_back(ops);
    reset = false;
  }
  return out;
}

// A div whose text children are keyed by their own text; a first render numbers the div 1 and the
// children 2 upward in order.
El keyed(std::vector<std::string> keys) {
  El list{.type = "div"};
  for (auto& key : keys) list.children.push_back(El{.type = "text", .key = key, .props = {str("text", key)}});
  return list;
}

struct Case {
  const char* what;
  El first;
  std::optional<El> second;
  std::string ops;  // of the second render
};

// Traced: from A,B,C (ids 2,3,4) to C,A,B, moving B (3) to the end gives A,C,B and moving A (2)
// before B gives C,A,B, since a move without "before" appends; a new root type creates card as 2,
// makes it root and only then removes 1; dropped props appear in "unset", with empty "props" still
// sent.
TEST(ViewDiff, SecondRendersSendExactlyTheirOperations) {
  const Case cases[] = {
      {"the same tree again sends nothing", keyed({"A", "B"}), keyed({"A", "B"}), ""},
      {"C, A, B from A, B, C: two moves", keyed({"A", "B", "C"}), keyed({"C", "A", "B"}),
       R"({"op":"move","parent":1,"id":3},{"op":"move","parent":1,"id":2,"before":3})"},
      {"a new child between kept ones", keyed({"A", "C"}), keyed({"A", "B", "C"}),
       R"({"op":"create","id":4,"type":"text","props":{"text":"B"}},{"op":"insert","parent":1,"id":4,"before":3})"},
      {"a dropped child", keyed({"A", "B"}), keyed({"B"}), R"({"op":"remove","id":2})"},
      {"text alone", El{.type = "text", .props = {str("text", "a")}}, El{.type = "text", .props = {str("text", "b")}},
       R"({"op":"setText","id":1,"text":"b"})"},
      {"text and another prop", El{.type = "text", .props = {str("text", "a"), num("size", 1)}},
       El{.type = "text", .props = {str("text", "b"), num("size", 0.5)}},
       R"({"op":"setProps","id":1,"props":{"text":"b","size":0.5}})"},
      {"props dropped, index names first", El{.type = "div", .props = {num("b", 1), num("2", 1), num("10", 1)}},
       El{.type = "div", .props = {num("b", 1)}}, R"({"op":"setProps","id":1,"props":{},"unset":["2","10"]})"},
      {"an object by its text", El{.type = "div", .props = {object("style", R"({"a":1})")}},
       El{.type = "div", .props = {object("style", R"({"a":2})")}},
       R"({"op":"setProps","id":1,"props":{"style":{"a":2}}})"},
      {"a handler stays a handler", El{.type = "button", .props = {handler("onClick")}},
       El{.type = "button", .props = {handler("onClick")}}, ""},
      {"a new root type", El{.type = "div"}, El{.type = "card"},
       R"({"op":"create","id":2,"type":"card","props":{}},{"op":"root","id":2},{"op":"remove","id":1})"},
      {"nothing drawn", El{.type = "div"}, std::nullopt, R"({"op":"remove","id":1},{"op":"root","id":null})"},
      {"strings keep their text nodes", El{.type = "div", .children = {text_child("x"), text_child("y")}},
       El{.type = "div", .children = {text_child("x"), text_child("z")}}, R"({"op":"setText","id":3,"text":"z"})"},
  };
  // A fresh source per case keeps handlers and failures from one case out of the next.
  for (const Case& c : cases) {
    ModelSource source;
    const auto out = patches({c.first, c.second}, source);
    // Only the second render's operations are compared, the first merely builds the tree.
    EXPECT_EQ(out[1], c.ops) << c.what;
  }
}

// Each node is created before it is inserted into its parent and the root is announced last; a
// handler prop is sent as true and recorded as id:name, here "3:onClick".
TEST(ViewDiff, AFirstRenderAnnouncesTheTreeTopDownAndRecordsHandlers) {
  ModelSource source;
  El root{.type = "div", .children = {text_child("a"), El{.type = "button", .props = {handler("onClick")}}}};
  EXPECT_EQ(
      patches({root}, source)[0],
      R"({"op":"create","id":1,"type":"div","props":{}},{"op":"create","id":2,"type":"text","props":{"text":"a"}},)"
      R"({"op":"insert","parent":1,"id":2},{"op":"create","id":3,"type":"button","props":{"onClick":true}},)"
      R"({"op":"insert","parent":1,"id":3},{"op":"root","id":1})");
  EXPECT_EQ(source.handlers, std::vector<std::string>{"3:onClick"});
}

// max_nodes text children plus the div itself make one node more than the limit allows.
TEST(ViewDiff, TooManyNodesStopTheDiffWithTheLimitMessage) {
  ModelSource source;
  El root{.type = "div"};
  root.children.assign(max_nodes, text_child("x"));
  EXPECT_THROW(patches({root}, source), DiffAborted);
  EXPECT_EQ(source.failures, std::vector<std::string>{"a view may draw at most 50000 nodes"});
}

// Numbers are written as a script engine prints them: -0 as 0, plain digits up to 1e20 and down to
// 0.000001, exponent form beyond both, and infinity as null.
TEST(PatchText, NumbersAndStringsAreWrittenAsTheEngineWritesThem) {
  const std::pair<double, const char*> numbers[] = {{0, "0"},           {-0.0, "0"},
                                                    {42, "42"},         {-7, "-7"},
                                                    {0.1, "0.1"},       {123.456, "123.456"},
                                                    {1e21, "1e+21"},    {1e20, "100000000000000000000"},
                                                    {1.5e-7, "1.5e-7"}, {0.000001, "0.000001"},
                                                    {5e-324, "5e-324"}, {2.5e300, "2.5e+300"},
                                                    {1.0 / 0.0, "null"}};
  for (const auto& [number, text] : numbers) {
    std::string out;
    append_number(out, number);
    EXPECT_EQ(out, text) << number;
  }
  const std::pair<std::string, std::string> strings[] = {
      {"plain", R"("plain")"},
      {"q\"b\\n\n\t\x01", R"("q\"b\\n\n\t\u0001")"},
      {"\xED\xA0\x80x", R"("\ud800x")"},
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},
  };
  for (const auto& [text, json] : strings) {
    std::string out;
    append_quoted(out, text);
    EXPECT_EQ(out, json);
  }
}

}  // namespace
}  // namespace quorvalent::runtime::views
