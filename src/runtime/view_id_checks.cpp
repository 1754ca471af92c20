#include "runtime/view_id_checks.hpp"

#include <array>
#include <charconv>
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

std::optional<std::string_view> runtime_only_method(json::Reader& reader, std::string_view message) {
  bool named = false;
  for (std::string_view method : runtime_methods) {
    named = named || message.find(method) != std::string_view::npos;
  }
  // Most messages never name one: those are not read twice. The prelude writes every method
  // name with its own JSON writer, which never escapes '/', so a message naming one of these
  // holds the name as it stands.
  if (!named) return std::nullopt;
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
