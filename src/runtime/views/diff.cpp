#include "runtime/views/diff.hpp"

namespace quorvalent::runtime::views {

std::string_view children_prop(std::string_view type) {
  // The container types; all but "scroller" hold their children in `children`.
  static constexpr std::string_view containers[] = {"div",   "column",      "row",     "popover", "overlay",
                                                    "split", "collapsible", "item",    "card",    "panel",
                                                    "slot",  "setting",     "callout", "combobox"};
  if (type == "scroller") return "items";
  for (std::string_view container : containers)
    if (container == type) return "children";
  return {};
}

}  // namespace quorvalent::runtime::views
