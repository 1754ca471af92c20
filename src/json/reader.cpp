#include "json/reader.hpp"

#include <algorithm>
#include <array>
#include <optional>

#include "common/mebibytes.hpp"
#include "json/scanner.hpp"
#include "json/string_content.hpp"

namespace quorvalent::json {

namespace {

// Parsers grown past this for one large text are given back before the next smaller one.
constexpr std::size_t kRetainedCapacity = 16 * kBytesPerMiB;
// Values longer than this are not quoted in fault texts.
constexpr std::size_t kLongestQuoted = 40;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trim_end(std::string_view text) {
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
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

// One walk over a validated document. The validator leaves behind the offset of every
// structural token of the text (brackets, colons, commas, and the first byte of each string,
// number and literal); on a valid text, walking those tokens is all a reader has to do.
class Walk {
 public:
  Walk(const FastValidator& validator, std::string_view text)
      : tokens_(validator.tokens()),
        count_(validator.token_count()),
        text_(text),
        root_members_(validator.root_members()) {}

  std::uint32_t count() const { return count_; }
  std::optional<std::size_t> root_members() const { return root_members_; }

  std::string_view text() const { return text_; }
  std::size_t offset_of(const char* at) const { return static_cast<std::size_t>(at - text_.data()); }
  std::size_t at(std::uint32_t index) const { return tokens_[index]; }
  char byte_at(std::uint32_t index) const { return text_[tokens_[index]]; }

  // The text of the token at `index`, up to the next token, without trailing white space.
  std::string_view token(std::uint32_t index) const {
    std::size_t end = index + 1 < count_ ? tokens_[index + 1] : text_.size();
    return trim_end(text_.substr(tokens_[index], end - tokens_[index]));
  }

  // The index of the bracket that closes the container opened at `index`.
  std::uint32_t closing(std::uint32_t index) const {
    static constexpr auto kDepthChange = [] {
      std::array<signed char, 256> change{};
      change['{'] = change['['] = 1;
      change['}'] = change[']'] = -1;
      return change;
    }();
    std::size_t depth = 1;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
    for (++index;; ++index) {
      depth += static_cast<std::size_t>(kDepthChange[bytes[tokens_[index]]]);
      if (depth == 0) return index;
    }
  }

  Failure fault(std::string_view what, std::size_t offset) const {
    return Failure{describe(text_, Fault{std::string(what), offset})};
  }

  Value make(std::uint32_t index) { return Value(*this, index); }

 private:
  const std::uint32_t* tokens_;
  std::uint32_t count_;
  std::string_view text_;
  std::optional<std::size_t> root_members_;
};

Value::Value(Walk& walk, std::uint32_t index)
    : walk_(&walk), index_(index), token_(walk.token(index)), kind_(kind_of(token_[0])) {}

std::size_t Value::offset() const { return walk_->offset_of(token_.data()); }

std::uint32_t Value::last_index() {
  if (kind_ != Kind::object && kind_ != Kind::array) return index_;
  if (!last_) last_ = walk_->closing(index_);
  return last_;
}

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

std::string_view Value::raw_text() {
  if (kind_ != Kind::object && kind_ != Kind::array) return token_;
  std::size_t begin = walk_->at(index_), end = walk_->at(last_index()) + 1;
  return walk_->text().substr(begin, end - begin);
}

Result<std::size_t> Value::members(FunctionRef<Result<void>(const Key&, Value&)> visit) {
  if (kind_ != Kind::object) return invalid_type("an object");
  std::uint32_t next = index_ + 1;
  std::string decoded;
  // The last member of the root ends just before the text's last token, so a large value there
  // (a plugin message) is found without walking over it.
  std::optional<std::size_t> left;
  if (index_ == 0) left = walk_->root_members();
  while (walk_->byte_at(next) != '}') {
    // A member is its key, a colon and its value; a comma may follow.
    std::string_view key_token = walk_->token(next);
    std::string_view name = key_token.substr(1, key_token.size() - 2);
    if (name.find('\\') != std::string_view::npos) {
      decoded.clear();
      // A key with a lone surrogate cannot be any field's name; it keeps its escaped form.
      if (!decode_string(name, decoded)) name = decoded;
    }
    Value value = walk_->make(next + 2);
    if (left && --*left == 0 && (value.kind_ == Kind::object || value.kind_ == Kind::array))
      value.last_ = walk_->count() - 2;
    if (auto visited = visit(Key{name, walk_->offset_of(key_token.data())}, value); !visited)
      return Failure{visited.error()};
    next = value.last_index() + 1;
    if (walk_->byte_at(next) == ',') ++next;
  }
  last_ = next;
  return walk_->at(next);
}

Result<void> Value::elements(FunctionRef<Result<void>(Value&)> visit) {
  if (kind_ != Kind::array) return invalid_type("an array");
  std::uint32_t next = index_ + 1;
  while (walk_->byte_at(next) != ']') {
    Value value = walk_->make(next);
    if (auto visited = visit(value); !visited) return visited;
    next = value.last_index() + 1;
    if (walk_->byte_at(next) == ',') ++next;
  }
  last_ = next;
  return {};
}

Result<void> Document::walk(FunctionRef<Result<void>(Value&)> visit) {
  Walk walk(reader_->validator_, text_);
  Value root = walk.make(0);
  return visit(root);
}

Reader::Reader() = default;
Reader::~Reader() = default;

void Reader::release_if_oversized(std::size_t next_size) {
  if (validator_.capacity() > kRetainedCapacity && next_size <= kRetainedCapacity) validator_.release();
}

Result<void> Reader::check(const char* data, std::size_t size) {
  release_if_oversized(size);
  const FastValidator::Verdict verdict = validator_.check(data, size);
  if (verdict == FastValidator::Verdict::valid) return {};
  // The checker names the fault; for numbers beyond 64 bits and escaped lone surrogates, which
  // are valid JSON text, it finds none.
  std::string_view text(data, size);
  if (auto fault = find_fault(text)) return Failure{describe(text, *fault)};
  if (verdict == FastValidator::Verdict::valid_beyond_validator) return {};
  return Failure{"the JSON reader failed: " + validator_.error()};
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

Result<Document> Reader::open_padded(const char* data, std::size_t size) {
  if (auto valid = check(data, size); !valid) return Failure{valid.error()};
  return Document(*this, std::string_view(data, size));
}

Result<Document> Reader::open(const std::string& text) {
  if (text.capacity() >= text.size() + kPadding) return open_padded(text.data(), text.size());
  return open(std::string_view(text));
}

Result<Document> Reader::open(std::string_view text) {
  spare_.reserve(text.size() + kPadding);
  spare_.assign(text);
  return open_padded(spare_.data(), spare_.size());
}

Result<std::string> Reader::compact(std::string_view text) {
  if (auto valid = validate(text); !valid) return Failure{valid.error()};
  return FastValidator::minify(spare_.data(), spare_.size());
}

}  // namespace quorvalent::json
