#include "runtime/view_id_checks.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <string>

namespace quorvalent::runtime {
namespace {

constexpr std::string_view patch_start = "{\"view\":";
constexpr std::array<std::string_view, 2> runtime_methods = {"ui/patch", "ui/views"};

}  // namespace

std::optional<std::uint64_t> patch_view_id(std::string_view params) {
  if (!params.starts_with(patch_start)) return std::nullopt;
  const char* first = params.data() + patch_start.size();
  const char* end = params.data() + params.size();
  std::uint64_t id = 0;
  auto [stop, error] = std::from_chars(first, end, id);
  if (error != std::errc() || stop == first || stop == end || (*stop != ',' && *stop != '}')) return std::nullopt;
  return id;
}

Result<void> check_views_list(json::Reader& reader, std::string_view list, const OwnedViewIds& owned) {
  auto document = reader.open(list);
  if (!document) return fail("the list of views is not JSON");
  std::string refused;
  auto walked = document->walk([&](json::Value& root) -> Result<void> {
    return root.elements([&](json::Value& entry) -> Result<void> {
      std::optional<std::uint64_t> id;
      if (entry.kind() == json::Kind::object) {
        auto members = entry.members([&](const json::Key& key, json::Value& value) -> Result<void> {
          if (key.name != "id") return {};
          auto number = value.unsigned_integer();
          if (number) id = *number;
          return {};
        });
        if (!members) return fail(members.error());
      }
      if (id && owned.owns(*id)) return {};
      refused = id ? "view " + std::to_string(*id) + " is not this plugin's" : "a view without an id";
      return fail(refused);
    });
  });
  if (!walked) return fail(refused.empty() ? "the list of views is not a list" : refused);
  return {};
}

namespace {

// Walks the members of a valid JSON text's top-level object, skipping every value without
// reading it: strings are crossed with memchr, so a large payload costs next to nothing. Gives
// the raw text of the string value of the member "method", if there is one.
class TopLevelMethod {
 public:
  explicit TopLevelMethod(std::string_view text) : text_(text) {}

  // The raw text between the quotes of the method's value; none when there is no such member.
  // `unsure` tells that the raw text may differ from what the reader would find: a key or the
  // value held an escape, or "method" came twice.
  std::optional<std::string_view> find(bool& unsure) {
    std::optional<std::string_view> method;
    space();
    if (at_ >= text_.size() || text_[at_] != '{') return std::nullopt;
    ++at_;
    for (;;) {
      space();
      if (at_ >= text_.size() || text_[at_] != '"') return method;
      const std::string_view key = string();
      space();
      ++at_;  // the colon
      space();
      const bool escaped_key = key.find('\\') != std::string_view::npos;
      if ((key == "method" || escaped_key) && at_ < text_.size() && text_[at_] == '"') {
        const std::string_view value = string();
        if (escaped_key || method || value.find('\\') != std::string_view::npos) {
          unsure = true;
          return value;
        }
        method = value;
      } else {
        skip_value();
      }
      space();
      if (at_ >= text_.size() || text_[at_] != ',') return method;
      ++at_;
    }
  }

 private:
  void space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  // At an opening quote: the string's raw content, leaving `at_` after its closing quote.
  std::string_view string() {
    const std::size_t start = ++at_;
    for (;;) {
      const void* quote = std::memchr(text_.data() + at_, '"', text_.size() - at_);
      if (quote == nullptr) {
        at_ = text_.size();
        return text_.substr(start);
      }
      std::size_t end = static_cast<std::size_t>(static_cast<const char*>(quote) - text_.data());
      std::size_t backslashes = 0;
      while (end - backslashes > start && text_[end - backslashes - 1] == '\\') ++backslashes;
      at_ = end + 1;
      if (backslashes % 2 == 0) return text_.substr(start, end - start);
    }
  }

  void skip_value() {
    std::size_t depth = 0;
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '"') {
        string();
      } else if (c == '{' || c == '[') {
        ++depth;
        ++at_;
      } else if (c == '}' || c == ']') {
        if (depth == 0) return;
        --depth;
        ++at_;
      } else if (c == ',' && depth == 0) {
        return;
      } else {
        ++at_;
      }
      if (depth == 0 && (c == '"' || c == '}' || c == ']')) return;
    }
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<std::string_view> runtime_only_method(json::Reader& reader, std::string_view message) {
  bool unsure = false;
  const std::optional<std::string_view> raw = TopLevelMethod(message).find(unsure);
  if (!raw) return std::nullopt;
  if (!unsure) {
    for (std::string_view method : runtime_methods) {
      if (*raw == method) return method;
    }
    return std::nullopt;
  }
  // What the raw text may not tell, the reader does.
  auto document = reader.open(message);
  if (!document) return std::nullopt;
  std::optional<std::string_view> found;
  (void)document->walk([&](json::Value& root) -> Result<void> {
    if (root.kind() != json::Kind::object) return {};
    auto members = root.members([&](const json::Key& key, json::Value& value) -> Result<void> {
      if (key.name != "method" || value.kind() != json::Kind::string) return {};
      auto text = value.string();
      if (!text) return {};
      for (std::string_view method : runtime_methods) {
        if (*text == method) found = method;
      }
      return {};
    });
    return members ? Result<void>{} : fail(members.error());
  });
  return found;
}

}  // namespace quorvalent::runtime
