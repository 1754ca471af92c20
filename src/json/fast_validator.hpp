#pragma once
// The fast, vectorised validation of JSON texts, and what it leaves behind for the reader's
// walk: the offset of every structural token of the text. This is the reader's only door to
// simdjson; see fast_validator.cpp for why it reaches into that library's internals.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/result.hpp"

namespace quorvalent::json {

class FastValidator {
 public:
  FastValidator();
  ~FastValidator();
  FastValidator(const FastValidator&) = delete;
  FastValidator& operator=(const FastValidator&) = delete;

  enum class Verdict {
    valid,
    // Valid JSON that the validator does not hold (a number beyond 64 bits, an escaped lone
    // surrogate); the structural tokens are still complete.
    valid_beyond_validator,
    // Not JSON, or not JSON the validator can take (too deep, for one); error() tells.
    refused,
  };

  // Checks `size` bytes at `data`, which must be followed by kPadding readable bytes.
  Verdict check(const char* data, std::size_t size);
  // The validator's own words for the last refusal.
  std::string error() const;

  // The offsets of the structural tokens of the last text checked (brackets, colons, commas and
  // the first byte of each string, number and literal), in order, and how many there are.
  const std::uint32_t* tokens() const;
  std::uint32_t token_count() const;
  // How many members the root object of the last text has, when the validator knows it at once.
  std::optional<std::size_t> root_members() const;

  // Bytes held for the largest text checked so far; release() gives them back.
  std::size_t capacity() const;
  void release();

  // The value of `size` valid, padded bytes at `data` written back without white space outside
  // strings.
  static Result<std::string> minify(const char* data, std::size_t size);

 private:
  struct Parser;
  std::unique_ptr<Parser> parser_;
  Verdict last_ = Verdict::refused;
  int last_error_ = 0;
};

}  // namespace quorvalent::json
