#include "json/reader.hpp"

#include <simdjson.h>

#include <algorithm>

#include "json/scanner.hpp"
#include "json/string_content.hpp"

namespace quorvalent::json {

static_assert(kPadding >= simdjson::SIMDJSON_PADDING);

namespace {

namespace od = simdjson::ondemand;

// Parsers grown past this for one large text are given back before the next smaller one.
constexpr std::size_t kRetainedCapacity = 16u << 20;
// Values longer than this are not quoted in fault texts.
constexpr std::size_t kLongestQuoted = 40;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

std::size_t first_non_space(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  return at;
}

Kind kind_of(char first) {
  switch (first) {
    case '{': return Kind::object;
    case '[': return Kind::array;
    case '"': return Kind::string;
    case 't':
    case 'f': return Kind::boolean;
    case 'n': return Kind::null;
    default: return Kind::number;
  }
}

bool is_integral(std::string_view number) { return number.find_first_of(".eE") == std::string_view::npos; }

// What a fault says was found: "string \"x\"", "integer `5`", "object", ...
std::string found(Kind kind, std::string_view token) {
  auto quoted = [&](std::string_view what, bool backticks) {
    std::string out(what);
    if (token.size() > kLongestQuoted) return out;
    out += ' ';
    if (backticks) out += '`';
    out += token;
    if (backticks) out += '`';
    return out;
  };
  switch (kind) {
    case Kind::object: return "object";
    case Kind::array: return "array";
    case Kind::string: return quoted("string", false);
    case Kind::number: return quoted(is_integral(token) ? "integer" : "floating point", true);
    case Kind::boolean: return quoted("boolean", true);
    case Kind::null: return "null";
  }
  return "value";
}

}  // namespace

struct Reader::Parsers {
  simdjson::dom::parser validator{};
  od::parser walker{};
  od::document document;
};

// One walk over an open document.
class Walk {
 public:
  Walk(Reader::Parsers& parsers, std::string_view text) : parsers_(parsers), text_(text) {}

  std::string_view text() const { return text_; }
  od::document& document() { return parsers_.document; }

  std::size_t offset_of(const char* at) const { return static_cast<std::size_t>(at - text_.data()); }

  Failure fault(std::string_view what, std::size_t at) const {
    return Failure{describe(text_, Fault{std::string(what), at})};
  }
  // The reader refusing a text that was validated: never expected, but reported, not hidden.
  Failure reader_failure(simdjson::error_code error, std::size_t at) const {
    return fault(std::string("the JSON reader failed: ") + simdjson::error_message(error), at);
  }

  Value make(void* handle, std::string_view token) { return Value(*this, handle, token); }

 private:
  Reader::Parsers& parsers_;
  std::string_view text_;
};

Value::Value(Walk& walk, void* handle, std::string_view token)
    : walk_(&walk), handle_(handle), token_(trim_end(token)), kind_(kind_of(token.empty() ? ' ' : token[0])) {}

std::size_t Value::offset() const { return walk_->offset_of(token_.data()); }

Failure Value::fault(std::string_view what, std::size_t at) const { return walk_->fault(what, at); }

Failure Value::invalid_type(std::string_view expected) const {
  return fault("invalid type: " + found(kind_, token_) + ", expected " + std::string(expected), offset());
}

Result<std::string> Value::string() {
  if (kind_ != Kind::string) return invalid_type("a string");
  std::string_view content = token_.substr(1, token_.size() - 2);
  std::string out;
  if (auto lone = decode_string(content, out)) return fault("lone surrogate in hex escape", offset() + 1 + *lone);
  return out;
}

Result<std::uint64_t> Value::unsigned_integer() {
  constexpr std::string_view kExpected = "an unsigned integer";
  if (kind_ != Kind::number || !is_integral(token_)) return invalid_type(kExpected);
  const bool negative = token_[0] == '-';
  std::uint64_t value = 0;
  bool overflow = false;
  for (char c : token_.substr(negative ? 1 : 0)) {
    auto digit = static_cast<std::uint64_t>(c - '0');
    if (value > (UINT64_MAX - digit) / 10) overflow = true;
    value = value * 10 + digit;
  }
  if (overflow || (negative && value != 0))
    return fault("invalid value: " + found(kind_, token_) + ", expected " + std::string(kExpected), offset());
  return value;
}

Result<bool> Value::boolean() {
  if (kind_ != Kind::boolean) return invalid_type("a boolean");
  return token_[0] == 't';
}

Result<std::string_view> Value::raw_text() {
  if (kind_ != Kind::object && kind_ != Kind::array) return token_;
  if (!handle_) return token_;  // the root: the whole text, trimmed
  auto& value = *static_cast<od::value*>(handle_);
  std::string_view raw;
  simdjson::error_code error;
  if (kind_ == Kind::object) {
    od::object object;
    error = value.get_object().get(object);
    if (!error) error = object.raw_json().get(raw);
  } else {
    od::array array;
    error = value.get_array().get(array);
    if (!error) error = array.raw_json().get(raw);
  }
  if (error) return walk_->reader_failure(error, offset());
  return trim_end(raw);
}

Result<std::size_t> Value::members(FunctionRef<Result<void>(const Key&, Value&)> visit) {
  if (kind_ != Kind::object) return invalid_type("an object");
  od::object object;
  simdjson::error_code error =
      handle_ ? static_cast<od::value*>(handle_)->get_object().get(object) : walk_->document().get_object().get(object);
  if (error) return walk_->reader_failure(error, offset());
  std::string decoded;
  for (auto member : object) {
    od::field field;
    if ((error = std::move(member).get(field))) return walk_->reader_failure(error, offset());
    const char* key_start = field.key().raw() - 1;
    std::string_view rest = walk_->text().substr(walk_->offset_of(key_start));
    std::string_view key_token = rest.substr(0, string_end(rest));
    std::string_view name = key_token.substr(1, key_token.size() - 2);
    if (name.find('\\') != std::string_view::npos) {
      decoded.clear();
      // A key with a lone surrogate cannot be any field's name; it keeps its escaped form.
      if (!decode_string(name, decoded)) name = decoded;
    }
    od::value& child = field.value();
    std::string_view token = child.raw_json_token();
    Value value = walk_->make(&child, token);
    if (auto visited = visit(Key{name, walk_->offset_of(key_start)}, value); !visited) return Failure{visited.error()};
  }
  // The object's closing brace: the last byte before what follows it.
  std::size_t after = walk_->text().size();
  const char* next = nullptr;
  if (handle_ && !walk_->document().current_location().get(next)) after = walk_->offset_of(next);
  return trim_end(walk_->text().substr(0, after)).size() - 1;
}

Result<void> Value::elements(FunctionRef<Result<void>(Value&)> visit) {
  if (kind_ != Kind::array) return invalid_type("an array");
  od::array array;
  simdjson::error_code error =
      handle_ ? static_cast<od::value*>(handle_)->get_array().get(array) : walk_->document().get_array().get(array);
  if (error) return walk_->reader_failure(error, offset());
  for (auto element : array) {
    od::value child;
    if ((error = std::move(element).get(child))) return walk_->reader_failure(error, offset());
    std::string_view token = child.raw_json_token();
    Value value = walk_->make(&child, token);
    if (auto visited = visit(value); !visited) return visited;
  }
  return {};
}

Result<void> Document::walk(FunctionRef<Result<void>(Value&)> visit) {
  Reader::Parsers& parsers = *reader_->parsers_;
  parsers.document.rewind();
  Walk walk(parsers, text_);
  std::string_view root = trim_end(text_.substr(first_non_space(text_)));
  Value value = walk.make(nullptr, root);
  return visit(value);
}

Reader::Reader() : parsers_(std::make_unique<Parsers>()) {}
Reader::~Reader() = default;

void Reader::release_if_oversized(std::size_t next_size) {
  if (parsers_->validator.capacity() > kRetainedCapacity && next_size <= kRetainedCapacity)
    parsers_ = std::make_unique<Parsers>();
}

Result<void> Reader::check(const char* data, std::size_t size) {
  release_if_oversized(size);
  simdjson::error_code error = parsers_->validator.parse(data, size, false).error();
  if (!error) return {};
  std::string_view text(data, size);
  if (auto fault = find_fault(text)) return Failure{describe(text, *fault)};
  // The fast reader also refuses numbers beyond 64 bits and escaped lone surrogates, which are
  // valid JSON text; the scanner found nothing else wrong.
  if (error == simdjson::NUMBER_ERROR || error == simdjson::STRING_ERROR) return {};
  return Failure{std::string("the JSON reader failed: ") + simdjson::error_message(error)};
}

Result<void> Reader::validate(const std::string& text) {
  if (text.capacity() >= text.size() + kPadding) return check(text.data(), text.size());
  return validate(std::string_view(text));
}

Result<void> Reader::validate(std::string_view text) {
  spare_.reserve(text.size() + kPadding);
  spare_.assign(text);
  return check(spare_.data(), spare_.size());
}

Result<Document> Reader::open_padded(const char* data, std::size_t size, std::size_t capacity) {
  if (auto valid = check(data, size); !valid) return Failure{valid.error()};
  if (auto error = parsers_->walker.iterate(data, size, capacity).get(parsers_->document))
    return Failure{std::string("the JSON reader failed: ") + simdjson::error_message(error)};
  return Document(*this, std::string_view(data, size));
}

Result<Document> Reader::open(const std::string& text) {
  if (text.capacity() >= text.size() + kPadding) return open_padded(text.data(), text.size(), text.capacity());
  return open(std::string_view(text));
}

Result<Document> Reader::open(std::string_view text) {
  spare_.reserve(text.size() + kPadding);
  spare_.assign(text);
  return open_padded(spare_.data(), spare_.size(), spare_.capacity());
}

Result<std::string> Reader::compact(std::string_view text) {
  if (auto valid = validate(text); !valid) return Failure{valid.error()};
  std::string out(spare_.size(), '\0');
  std::size_t length = 0;
  if (auto error = simdjson::minify(spare_.data(), spare_.size(), out.data(), length))
    return Failure{std::string("the JSON reader failed: ") + simdjson::error_message(error)};
  out.resize(length);
  return out;
}

}  // namespace quorvalent::json
