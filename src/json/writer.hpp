#pragma once
// Writing JSON: compact text (no white space), object members in the order they are written.
// Every JSON text the process makes goes through here, so every string is escaped one way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvalent::json {

// Appends `text` as a JSON string. Only what JSON requires is escaped: the quote, the backslash
// and the control characters below U+0020 (\b \f \n \r \t by name, the others as \u00xx with
// lower-case digits). Every other byte is copied as it stands, so U+2028 and U+2029 stay as they
// are, and bytes that are not UTF-8 (an engine string's unpaired surrogate) pass through.
void append_quoted(std::string& out, std::string_view text);
// The JSON string of `text`, as a new string.
std::string quote(std::string_view text);

// Builds one JSON text:
//
//   Writer w;
//   w.begin_object().member("loaded").string(name).member("error").null().end_object();
//   std::string body = std::move(w).text();
//
// Commas and colons are placed by the writer; the caller keeps the nesting balanced and gives
// each member of an object a name. Raw text is inserted unchanged and must be one JSON value.
class Writer {
 public:
  Writer() = default;
  // With room for `bytes` reserved up front.
  explicit Writer(std::size_t bytes) { out_.reserve(bytes); }

  Writer& begin_object() { return open('{'); }
  Writer& end_object() { return close('}'); }
  Writer& begin_array() { return open('['); }
  Writer& end_array() { return close(']'); }

  // The name of the next member; its value follows.
  Writer& member(std::string_view name);

  Writer& string(std::string_view text);
  Writer& number(std::uint64_t value);
  Writer& boolean(bool value);
  Writer& null();
  // JSON text made elsewhere (a value handed on, params the prelude wrote).
  Writer& raw(std::string_view json);

  const std::string& view() const { return out_; }
  std::string text() && { return std::move(out_); }

 private:
  Writer& open(char bracket);
  Writer& close(char bracket);
  // A comma when a value or member came before at this level.
  void separate();

  std::string out_;
  bool after_value_ = false;
};

}  // namespace quorvalent::json
