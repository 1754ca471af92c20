#pragma once
// Decoding a JSON object into a record by a table of its fields. Each row names a key, says
// whether it is required or optional, and how its value is read into the record:
//
//   const json::Field<Limits> kLimitsFields[] = {
//       {"memoryMb", json::required, json::into<&Limits::memory_mb, json::read_unsigned>},
//       {"busyMs", json::required, json::into<&Limits::busy_ms, json::read_unsigned>},
//   };
//   Result<Limits> limits = json::read_record(object, kLimitsFields);
//
// Keys the table does not name are ignored. A key met twice is "duplicate field `{}`" at its
// second occurrence; a required key never met is "missing field `{}`" at the object's closing
// brace (the first such key in table order). The readers' own faults (an invalid type, ...)
// come as they are.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.hpp"
#include "json/fault.hpp"
#include "json/reader.hpp"

namespace quorvalent::json {

enum class Presence {
  // A missing key is a fault; a null value is read like any other (most readers refuse it).
  required,
  // An absent key, or a null value, leaves the record's default.
  optional,
};
inline constexpr Presence required = Presence::required;
inline constexpr Presence optional = Presence::optional;

template <class Record>
struct Field {
  std::string_view name;
  Presence presence;
  Result<void> (*read)(Value& value, Record& record);
};

// Readers of the values records hold.
Result<std::string> read_string(Value& value);
Result<std::uint64_t> read_unsigned(Value& value);
Result<bool> read_boolean(Value& value);
Result<std::vector<std::string>> read_strings(Value& value);
// The value's exact text, whatever its kind: a JSON value handed on unchanged.
Result<std::string> read_raw(Value& value);
// The same, pointing into the text being read.
Result<std::string_view> read_raw_view(Value& value);
// True: the key is there (with a value other than null, for an optional field).
Result<bool> read_presence(Value& value);

template <class Member>
struct MemberOf;
template <class Record, class Type>
struct MemberOf<Type Record::*> {
  using RecordType = Record;
};

// The `read` of a Field: what `reader` gives for the value goes into `member`.
template <auto member, auto reader>
Result<void> into(Value& value, typename MemberOf<decltype(member)>::RecordType& record) {
  auto read = reader(value);
  if (!read) return Failure{read.error()};
  record.*member = std::move(*read);
  return {};
}

// Reads `object` into `record`, which holds the defaults, by a table of at most 64 fields.
template <class Record>
Result<void> read_fields(Value& object, std::span<const Field<Record>> fields, Record& record) {
  std::uint64_t seen = 0;  // bit i: fields[i] was met
  Result<std::size_t> close = object.members([&](const Key& key, Value& value) -> Result<void> {
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field<Record>& field = fields[i];
      if (key.name != field.name) continue;
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (seen & bit) return object.fault(duplicate_field(field.name), key.offset);
      seen |= bit;
      if (field.presence == optional && value.is_null()) return {};
      return field.read(value, record);
    }
    return {};
  });
  if (!close) return Failure{close.error()};
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].presence == required && !(seen & std::uint64_t{1} << i))
      return object.fault(missing_field(fields[i].name), *close);
  return {};
}

template <class Record, std::size_t N>
Result<Record> read_record(Value& object, const Field<Record> (&fields)[N], Record record = {}) {
  static_assert(N <= 64, "a record of more than 64 fields");
  if (auto read = read_fields(object, std::span<const Field<Record>>(fields), record); !read)
    return Failure{read.error()};
  return record;
}

}  // namespace quorvalent::json
