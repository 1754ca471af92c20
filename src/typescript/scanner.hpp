// The scanner: one token at a time, on demand. The parser decides what a `/`, a `}` or a `>`
// means and asks the scanner to read it again as a regular expression, the rest of a template or
// a longer operator.
#pragma once

#include <cstdint>
#include <string_view>

#include "typescript/token.hpp"

namespace quorvalent::typescript {

class Scanner {
 public:
  explicit Scanner(std::string_view source);

  // Reads the token that starts at or after `position()`.
  Token scan();
  // The `/` or `/=` token read again as a regular expression literal.
  Token rescan_as_regex(const Token& slash);
  // The `}` token that closes a template substitution, read again as the template's next part.
  Token rescan_as_template_continuation(const Token& close_brace);
  // A `>` read again with the characters right after it (`>=`, `>>`, `>>=`, `>>>`, `>>>=`).
  Token rescan_greater(const Token& greater);
  // A `<<`, `<=` or `<<=` token cut back to its first `<`.
  Token rescan_as_less(const Token& token);

  std::uint32_t position() const { return position_; }
  void set_position(std::uint32_t position) { position_ = position; }
  std::string_view source() const { return source_; }

 private:
  // Skips white space and comments; true when a line break was among them.
  bool skip_trivia();
  void scan_identifier_rest();
  void scan_number(Token& token);
  void scan_string(char quote);
  Tok scan_template_part(bool head);
  bool at_identifier_part() const;
  bool at_identifier_start() const;
  void consume_escape_in_identifier();

  std::string_view source_;
  std::uint32_t position_ = 0;
};

}  // namespace quorvalent::typescript
