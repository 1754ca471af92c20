#pragma once
// The JSON reader: strict validation, then a walk over the document's values in the order they
// are written. Values handed on unchanged are taken as their exact text, with no copy; values
// decoded (strings, numbers, booleans) are checked for their kind with a fault text that says
// what was found and what was expected.
//
// Faults read "{what} at line {} column {}" (see fault.hpp). A Reader keeps its buffers between
// texts; use one per thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.hpp"
#include "json/fast_validator.hpp"
#include "json/fault.hpp"
#include "json/function_ref.hpp"

namespace quorvalent::json {

// Texts are scanned in blocks that may read up to this many bytes past their end (never using
// what they find there).
inline constexpr std::size_t kPadding = 64;

enum class Kind { object, array, string, number, boolean, null };

struct Key {
  std::string_view name;  // unescaped
  std::size_t offset;     // of the key's opening quote
};

class Walk;

// One value met in a walk. It is valid only inside the callback it is handed to.
class Value {
 public:
  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::null; }
  // Byte offset of the value's first byte in the text.
  std::size_t offset() const;

  // A value of another kind gives an "invalid type" fault.
  Result<std::string> string();
  Result<std::uint64_t> unsigned_integer();
  Result<bool> boolean();
  // The value's text exactly as written, without the white space around it. It points into
  // the text being read.
  std::string_view raw_text();
  // Hands each member of an object to `visit`, in order; gives the offset of the closing brace
  // (where a fault about the whole object, such as a missing field, is placed).
  Result<std::size_t> members(FunctionRef<Result<void>(const Key&, Value&)> visit);
  Result<void> elements(FunctionRef<Result<void>(Value&)> visit);

  // "{what} at line {} column {}", for a fault found at `offset` of this value's text.
  Failure fault(std::string_view what, std::size_t at) const;
  // "invalid type: {what was found}, expected {expected}", placed at this value.
  Failure invalid_type(std::string_view expected) const;

 private:
  friend class Walk;
  Value(Walk& walk, std::uint32_t index);
  // The index of the value's last token: its closing bracket, or its only token.
  std::uint32_t last_index();

  Walk* walk_;
  std::uint32_t index_;     // of the value's first token in the walk
  std::uint32_t last_ = 0;  // of its closing bracket, once known
  std::string_view token_;  // the value's first token
  Kind kind_;
};

class Reader;

// A validated text, ready to be walked any number of times. Valid until its Reader reads the
// next text.
class Document {
 public:
  std::string_view text() const { return text_; }
  // Walks the document from its root.
  Result<void> walk(FunctionRef<Result<void>(Value&)> visit);

 private:
  friend class Reader;
  Document(Reader& reader, std::string_view text) : reader_(&reader), text_(text) {}
  Reader* reader_;
  std::string_view text_;
};

class Reader {
 public:
  Reader();
  ~Reader();
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Checks that `text` is one JSON value followed only by space, tab, line feed or carriage
  // return. A std::string whose capacity leaves 64 spare bytes after its end (as frame bodies
  // have) is read in place; anything else is copied first.
  Result<void> validate(const std::string& text);
  Result<void> validate(std::string_view text);

  // Validates `text` and prepares it for walking. The text must outlive the Document.
  Result<Document> open(const std::string& text);
  Result<Document> open(std::string_view text);

  // The value of a valid text written back as compact JSON: no white space outside strings,
  // members in the order written, strings and numbers exactly as written.
  Result<std::string> compact(std::string_view text);

 private:
  friend class Document;
  friend class Walk;
  Result<void> check(const char* data, std::size_t size);
  Result<Document> open_padded(const char* data, std::size_t size);
  void release_if_oversized(std::size_t next_size);

  FastValidator validator_;
  std::string spare_;  // padded copy of a text that came without spare capacity
};

}  // namespace quorvalent::json
