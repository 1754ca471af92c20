#pragma once
// Joins the parts of a message. (Also keeps GCC 12's -Wrestrict false positive on
// "literal" + std::string away.)
#include <initializer_list>
#include <string>
#include <string_view>

namespace quorvalent::runtime {

inline std::string text_of(std::initializer_list<std::string_view> parts) {
  std::string text;
  for (std::string_view part : parts) text += part;
  return text;
}

}  // namespace quorvalent::runtime
