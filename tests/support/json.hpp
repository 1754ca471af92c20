#pragma once
// A small JSON reader for tests: every value keeps its exact text beside its decoded form, and
// object members keep their order.
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorvalent::testing {

class Json {
 public:
  enum class Type { null, boolean, number, string, array, object };

  // Reads one JSON text (white space around it allowed); throws std::runtime_error on a fault.
  static Json parse(std::string_view text);

  Type type() const { return type_; }
  bool is_null() const { return type_ == Type::null; }
  bool is_object() const { return type_ == Type::object; }
  // The value's exact text as it stood in the input.
  const std::string& raw() const { return raw_; }

  // Members and items. A missing member or item is null.
  bool has(std::string_view key) const;
  const Json& operator[](std::string_view key) const;
  const Json& operator[](std::size_t index) const;
  std::size_t size() const;
  const std::vector<std::pair<std::string, Json>>& members() const { return members_; }
  const std::vector<Json>& items() const { return items_; }

  // Typed reads; throw std::runtime_error when the value has another type.
  const std::string& str() const;
  double number() const;
  std::int64_t integer() const;
  bool boolean() const;

 private:
  friend class JsonReader;
  Type type_ = Type::null;
  std::string raw_ = "null";
  std::string text_;
  double number_ = 0;
  bool boolean_ = false;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

}  // namespace quorvalent::testing
