#pragma once
// One entry of the self-test report and its line on standard output.
#include <optional>
#include <string>

#include "common/result.hpp"
#include "platform/self_test_operations.hpp"

namespace quorvalent::selftest {

struct Attempt {
  std::string attempt;
  bool blocked = true;
  std::optional<std::string> error;  // the failure's text, or why the operation was not tried
  bool operator==(const Attempt&) const = default;
};

// A refused operation is blocked with the refusal's text; one that went through is not.
template <class T>
Attempt judge(std::string name, const Result<T>& outcome) {
  if (outcome) return {std::move(name), false, std::nullopt};
  return {std::move(name), true, outcome.error()};
}

// An operation that could not be tried counts as blocked, with the reason.
inline Attempt not_tried(std::string name, std::string why) { return {std::move(name), true, std::move(why)}; }

// A started program counts as let through only when it ran to a successful end.
Attempt judge_program(std::string name, const std::string& program, const Result<platform::ChildEnd>& outcome);

// {"attempt":NAME,"blocked":B} or {"attempt":NAME,"blocked":B,"error":TEXT}, then a line break.
std::string report_line(const Attempt& attempt);

}  // namespace quorvalent::selftest
