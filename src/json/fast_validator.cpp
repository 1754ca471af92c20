// Everything the reader takes from simdjson lives in this file.
//
// Besides its public parser, the reader uses two of simdjson's internals: the parser's index of
// structural tokens (dom_parser_implementation::structural_indexes and n_structural_indexes)
// and the parsed document kept in the parser (dom::parser::doc). Validating a text fills that
// index anyway; walking it lets the reader hand on raw values (a plugin message, the application
// state) as their exact text, with no second parse and no copy, which simdjson's public DOM and
// On-Demand interfaces cannot give. Internals may change in any release, so the build requires
// the version this was written against, here and in the top CMakeLists.txt.
#include "json/fast_validator.hpp"

#include <simdjson.h>

#include "json/reader.hpp"
#include "json/scanner.hpp"

static_assert(simdjson::SIMDJSON_VERSION_MAJOR == 3 && simdjson::SIMDJSON_VERSION_MINOR == 0 &&
                  simdjson::SIMDJSON_VERSION_REVISION == 1,
              "the JSON reader walks simdjson 3.0.1's structural index: check fast_validator.cpp "
              "against the new version's internals before moving to it");

namespace quorvalent::json {

static_assert(kPadding >= simdjson::SIMDJSON_PADDING);
// The checker refuses deep texts where the validator does, so both describe them alike.
static_assert(kMaxDepth == simdjson::DEFAULT_MAX_DEPTH);

struct FastValidator::Parser {
  simdjson::dom::parser parser{};
};

FastValidator::FastValidator() : parser_(std::make_unique<Parser>()) {}
FastValidator::~FastValidator() = default;

FastValidator::Verdict FastValidator::check(const char* data, std::size_t size) {
  const simdjson::error_code error = parser_->parser.parse(data, size, false).error();
  last_error_ = error;
  if (!error) {
    last_ = Verdict::valid;
  } else if (error == simdjson::NUMBER_ERROR || error == simdjson::STRING_ERROR) {
    last_ = Verdict::valid_beyond_validator;
  } else {
    last_ = Verdict::refused;
  }
  return last_;
}

std::string FastValidator::error() const {
  return simdjson::error_message(static_cast<simdjson::error_code>(last_error_));
}

const std::uint32_t* FastValidator::tokens() const { return parser_->parser.implementation->structural_indexes.get(); }

std::uint32_t FastValidator::token_count() const { return parser_->parser.implementation->n_structural_indexes; }

std::optional<std::size_t> FastValidator::root_members() const {
  if (last_ != Verdict::valid) return std::nullopt;
  simdjson::dom::object root;
  if (parser_->parser.doc.root().get_object().get(root)) return std::nullopt;
  // (The count saturates at 0xFFFFFF.)
  if (root.size() >= 0xFFFFFF) return std::nullopt;
  return root.size();
}

std::size_t FastValidator::capacity() const { return parser_->parser.capacity(); }

void FastValidator::release() {
  parser_ = std::make_unique<Parser>();
  last_ = Verdict::refused;
}

Result<std::string> FastValidator::minify(const char* data, std::size_t size) {
  std::string out(size, '\0');
  std::size_t length = 0;
  if (auto error = simdjson::minify(data, size, out.data(), length))
    return Failure{std::string("the JSON reader failed: ") + simdjson::error_message(error)};
  out.resize(length);
  return out;
}

}  // namespace quorvalent::json
