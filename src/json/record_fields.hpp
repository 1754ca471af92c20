#pragma once
// The fields of one JSON record met so far: a second occurrence of a field is a fault, and so
// is a required field never met.
#include <initializer_list>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "json/fault.hpp"
#include "json/reader.hpp"

namespace quorvalent::json {

class RecordFields {
 public:
  explicit RecordFields(const Value& object) : object_(object) {}

  // Whether `key` names `field`; a failure when it does for the second time.
  Result<bool> is(const Key& key, std::string_view field) {
    if (key.name != field) return false;
    for (std::string_view name : seen_)
      if (name == field) return object_.fault(duplicate_field(field), key.offset);
    seen_.push_back(field);
    return true;
  }

  // A failure naming the first of `required` that was never met, placed at the closing brace.
  Result<void> require(std::initializer_list<std::string_view> required, std::size_t close) const {
    for (std::string_view field : required) {
      bool met = false;
      for (std::string_view name : seen_) met = met || name == field;
      if (!met) return object_.fault(missing_field(field), close);
    }
    return {};
  }

 private:
  const Value& object_;
  std::vector<std::string_view> seen_;
};

}  // namespace quorvalent::json

// Unwraps a Result into `target`, or returns its failure from the enclosing function: the step
// of every record decoder.
#define QPH_TRY_ASSIGN(target, expression)               \
  do {                                                   \
    auto qph_result = (expression);                      \
    if (!qph_result) return Failure{qph_result.error()}; \
    target = std::move(*qph_result);                     \
  } while (false)
