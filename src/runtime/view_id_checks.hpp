#pragma once
// Checks on what leaves a runtime with view ids in it: a view id is the plugin's only if its
// runtime handed it out (OwnedViewIds), whatever the prelude was made to do.
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.hpp"
#include "json/reader.hpp"
#include "runtime/owned_view_ids.hpp"

namespace quorvalent::runtime {

// The view a patch's params name: they start with the member "view", as every patch is
// written. Nothing when they start otherwise.
std::optional<std::uint64_t> patch_view_id(std::string_view params);

// Fails, naming the id, when an entry of a "ui/views" list has an id the plugin does not own
// (or none that is an unsigned integer).
Result<void> check_views_list(json::Reader& reader, std::string_view list, const OwnedViewIds& owned);

// The method of a message that only the runtime itself sends ("ui/patch", "ui/views"): those
// carry view ids, which the runtime checks on its own path.
std::optional<std::string_view> runtime_only_method(json::Reader& reader, std::string_view message);

}  // namespace quorvalent::runtime
