/*
 * Turns TypeScript source into tokens one call at a time, keeping only the text and a byte offset
 * that every method reads and advances. scan() first skips white space and comments, noting any
 * line break among them, then dispatches on the first byte to the identifier, number, string,
 * template or punctuator readers. Ambiguous characters are read in their shortest form, and the
 * rescan methods move the offset back to a token already returned and read it again. Malformed
 * input ends in fail(), which throws a SyntaxFault with a byte offset and a message.
 */
#include "typescript/scanner.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>

#include "typescript/syntax_fault.hpp"

namespace quorvalent::typescript {
namespace {

// Kept in strict alphabetical order because keyword_of finds entries by binary search; an entry
// placed out of order would not be found.
constexpr std::pair<std::string_view, Kw> kKeywords[] = {
    {"abstract", Kw::Abstract},
    {"accessor", Kw::Accessor},
    {"any", Kw::Any},
    {"as", Kw::As},
    {"assert", Kw::Assert},
    {"asserts", Kw::Asserts},
    {"async", Kw::Async},
    {"await", Kw::Await},
    {"bigint", Kw::Bigint},
    {"boolean", Kw::Boolean},
    {"break", Kw::Break},
    {"case", Kw::Case},
    {"catch", Kw::Catch},
    {"class", Kw::Class},
    {"const", Kw::Const},
    {"constructor", Kw::Constructor},
    {"continue", Kw::Continue},
    {"debugger", Kw::Debugger},
    {"declare", Kw::Declare},
    {"default", Kw::Default},
    {"defer", Kw::Defer},
    {"delete", Kw::Delete},
    {"do", Kw::Do},
    {"else", Kw::Else},
    {"enum", Kw::Enum},
    {"export", Kw::Export},
    {"extends", Kw::Extends},
    {"false", Kw::False},
    {"finally", Kw::Finally},
    {"for", Kw::For},
    {"from", Kw::From},
    {"function", Kw::Function},
    {"get", Kw::Get},
    {"global", Kw::Global},
    {"if", Kw::If},
    {"implements", Kw::Implements},
    {"import", Kw::Import},
    {"in", Kw::In},
    {"infer", Kw::Infer},
    {"instanceof", Kw::Instanceof},
    {"interface", Kw::Interface},
    {"intrinsic", Kw::Intrinsic},
    {"is", Kw::Is},
    {"keyof", Kw::Keyof},
    {"let", Kw::Let},
    {"module", Kw::Module},
    {"namespace", Kw::Namespace},
    {"never", Kw::Never},
    {"new", Kw::New},
    {"null", Kw::Null},
    {"number", Kw::Number},
    {"object", Kw::Object},
    {"of", Kw::Of},
    {"out", Kw::Out},
    {"override", Kw::Override},
    {"private", Kw::Private},
    {"protected", Kw::Protected},
    {"public", Kw::Public},
    {"readonly", Kw::Readonly},
    {"require", Kw::Require},
    {"return", Kw::Return},
    {"satisfies", Kw::Satisfies},
    {"set", Kw::Set},
    {"static", Kw::Static},
    {"string", Kw::String},
    {"super", Kw::Super},
    {"switch", Kw::Switch},
    {"symbol", Kw::Symbol},
    {"this", Kw::This},
    {"throw", Kw::Throw},
    {"true", Kw::True},
    {"try", Kw::Try},
    {"type", Kw::Type},
    {"typeof", Kw::Typeof},
    {"undefined", Kw::Undefined},
    {"unique", Kw::Unique},
    {"unknown", Kw::Unknown},
    {"using", Kw::Using},
    {"var", Kw::Var},
    {"void", Kw::Void},
    {"while", Kw::While},
    {"with", Kw::With},
    {"yield", Kw::Yield},
};

Kw keyword_of(std::string_view word) {
  // Cheap rejection before the search: every entry has 2 to 11 letters and starts with a letter
  // from a to y, so e.g. "x" or "zebra" return None at once.
  if (word.size() < 2 || word.size() > 11 || word[0] < 'a' || word[0] > 'y') return Kw::None;
  const auto* found = std::lower_bound(std::begin(kKeywords), std::end(kKeywords), word,
                                       [](const auto& entry, std::string_view w) { return entry.first < w; });
  if (found != std::end(kKeywords) && found->first == word) return found->second;
  return Kw::None;
}

bool is_ascii_identifier_start(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
}
bool is_ascii_identifier_part(unsigned char c) { return is_ascii_identifier_start(c) || (c >= '0' && c <= '9'); }
bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Decodes the UTF-8 sequence at `at`; an invalid byte stands for itself with length 1.
std::pair<std::uint32_t, std::uint32_t> decode(std::string_view s, std::uint32_t at) {
  const auto c = static_cast<unsigned char>(s[at]);
  auto continuation = [&](std::uint32_t i) {
    return at + i < s.size() && (static_cast<unsigned char>(s[at + i]) & 0xC0) == 0x80;
  };
  auto byte = [&](std::uint32_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[at + i]) & 0x3F); };
  if (c >= 0xC2 && c < 0xE0 && continuation(1)) return {((c & 0x1Fu) << 6) | byte(1), 2};
  if (c >= 0xE0 && c < 0xF0 && continuation(1) && continuation(2)) {
    return {((c & 0x0Fu) << 12) | (byte(1) << 6) | byte(2), 3};
  }
  if (c >= 0xF0 && c < 0xF5 && continuation(1) && continuation(2) && continuation(3)) {
    return {((c & 0x07u) << 18) | (byte(1) << 12) | (byte(2) << 6) | byte(3), 4};
  }
  return {c, 1};
}

// Unicode space separators plus U+FEFF; skip_trivia treats these as white space, and they can
// neither start nor continue an identifier.
bool is_unicode_space(std::uint32_t cp) {
  return cp == 0xA0 || cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x202F || cp == 0x205F || cp == 0x3000 ||
         cp == 0xFEFF;
}
bool is_unicode_line_break(std::uint32_t cp) { return cp == 0x2028 || cp == 0x2029; }

// Marked noreturn so callers can use it like a throw in the middle of a loop; the offset is a byte
// offset into the source.
[[noreturn]] void fail(std::uint32_t offset, std::string message) { throw SyntaxFault{offset, std::move(message)}; }

}  // namespace

// True for words that can never be identifiers. Contextual keywords such as let, yield, await,
// async, type or as fall to the default and return false, so the parser may still take them as
// names.
bool is_reserved_word(Kw k) {
  switch (k) {
    case Kw::Break:
    case Kw::Case:
    case Kw::Catch:
    case Kw::Class:
    case Kw::Const:
    case Kw::Continue:
    case Kw::Debugger:
    case Kw::Default:
    case Kw::Delete:
    case Kw::Do:
    case Kw::Else:
    case Kw::Enum:
    case Kw::Export:
    case Kw::Extends:
    case Kw::False:
    case Kw::Finally:
    case Kw::For:
    case Kw::Function:
    case Kw::If:
    case Kw::Import:
    case Kw::In:
    case Kw::Instanceof:
    case Kw::New:
    case Kw::Null:
    case Kw::Return:
    case Kw::Super:
    case Kw::Switch:
    case Kw::This:
    case Kw::Throw:
    case Kw::True:
    case Kw::Try:
    case Kw::Typeof:
    case Kw::Var:
    case Kw::Void:
    case Kw::While:
    case Kw::With: return true;
    default: return false;
  }
}

// The shebang line is skipped up to but not including its line break, so skip_trivia still sees
// the break and the first token gets newline_before.
Scanner::Scanner(std::string_view source) : source_(source) {
  // A leading `#!` line is a comment.
  if (source_.size() >= 2 && source_[0] == '#' && source_[1] == '!') {
    while (position_ < source_.size() && source_[position_] != '\n' && source_[position_] != '\r') ++position_;
  }
}

bool Scanner::skip_trivia() {
  bool newline = false;
  const auto size = static_cast<std::uint32_t>(source_.size());
  while (position_ < size) {
    const auto c = static_cast<unsigned char>(source_[position_]);
    if (c == ' ' || c == '\t' || c == '\v' || c == '\f') {
      ++position_;
    } else if (c == '\n' || c == '\r') {
      newline = true;
      ++position_;
    } else if (c == '/' && position_ + 1 < size && source_[position_ + 1] == '/') {
      position_ += 2;
      while (position_ < size) {
        const auto d = static_cast<unsigned char>(source_[position_]);
        if (d == '\n' || d == '\r') break;
        if (d == 0xE2) {
          const auto [cp, length] = decode(source_, position_);
          if (is_unicode_line_break(cp)) break;
          position_ += length;
          continue;
        }
        ++position_;
      }
    } else if (c == '/' && position_ + 1 < size && source_[position_ + 1] == '*') {
      const auto start = position_;
      position_ += 2;
      for (;;) {
        if (position_ + 1 >= size) fail(start, "the comment is not closed");
        const auto d = static_cast<unsigned char>(source_[position_]);
        if (d == '*' && source_[position_ + 1] == '/') {
          position_ += 2;
          break;
        }
        // A break inside a block comment sets newline just as a bare break does.
        if (d == '\n' || d == '\r') {
          newline = true;
        } else if (d == 0xE2) {
          const auto [cp, length] = decode(source_, position_);
          if (is_unicode_line_break(cp)) newline = true;
          position_ += length;
          continue;
        }
        ++position_;
      }
    } else if (c >= 0x80) {
      const auto [cp, length] = decode(source_, position_);
      if (is_unicode_line_break(cp)) {
        newline = true;
      } else if (!is_unicode_space(cp)) {
        break;
      }
      position_ += length;
    } else {
      break;
    }
  }
  return newline;
}

bool Scanner::at_identifier_start() const {
  if (position_ >= source_.size()) return false;
  const auto c = static_cast<unsigned char>(source_[position_]);
  if (c < 0x80) return is_ascii_identifier_start(c) || c == '\\';
  const auto [cp, length] = decode(source_, position_);
  return !is_unicode_space(cp) && !is_unicode_line_break(cp);
}

bool Scanner::at_identifier_part() const {
  if (position_ >= source_.size()) return false;
  const auto c = static_cast<unsigned char>(source_[position_]);
  if (c < 0x80) return is_ascii_identifier_part(c) || c == '\\';
  const auto [cp, length] = decode(source_, position_);
  return !is_unicode_space(cp) && !is_unicode_line_break(cp);
}

void Scanner::consume_escape_in_identifier() {
  // `\uXXXX` or `\u{X...}`.
  const auto start = position_;
  // Only the form of the escape is checked, and its value is not decoded; on any error the offset
  // reported is that of the backslash.
  if (position_ + 1 >= source_.size() || source_[position_ + 1] != 'u') fail(start, "invalid escape in an identifier");
  position_ += 2;
  auto hex = [&](char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); };
  if (position_ < source_.size() && source_[position_] == '{') {
    ++position_;
    const auto digits = position_;
    while (position_ < source_.size() && hex(source_[position_])) ++position_;
    if (position_ == digits || position_ >= source_.size() || source_[position_] != '}') {
      fail(start, "invalid escape in an identifier");
    }
    ++position_;
    return;
  }
  for (int i = 0; i < 4; ++i) {
    if (position_ >= source_.size() || !hex(source_[position_])) fail(start, "invalid escape in an identifier");
    ++position_;
  }
}

void Scanner::scan_identifier_rest() {
  while (position_ < source_.size()) {
    const auto c = static_cast<unsigned char>(source_[position_]);
    if (is_ascii_identifier_part(c)) {
      ++position_;
    } else if (c == '\\') {
      consume_escape_in_identifier();
    } else if (c >= 0x80 && at_identifier_part()) {
      position_ += decode(source_, position_).second;
    } else {
      break;
    }
  }
}

// Called with the offset at the first digit or at a leading '.'; sets kind to Number or BigInt and
// leaves the offset just after the literal.
void Scanner::scan_number(Token& token) {
  const auto size = source_.size();
  // Digits with `_` separators, each separator between two digits.
  auto digits = [&](auto accept) {
    // after_digit tells whether the previous character was an accepted digit, so '1_000' passes
    // while '1__0', '1_' and '0x_1' fail.
    bool after_digit = false;
    while (position_ < size) {
      const char c = source_[position_];
      if (accept(c)) {
        after_digit = true;
      } else if (c == '_') {
        if (!after_digit || position_ + 1 >= size || !accept(source_[position_ + 1])) {
          fail(position_, "numeric separators are only allowed between digits");
        }
        after_digit = false;
      } else {
        break;
      }
      ++position_;
    }
  };
  const char first = source_[position_];
  token.kind = Tok::Number;
  if (first == '0' && position_ + 1 < size &&
      (source_[position_ + 1] == 'x' || source_[position_ + 1] == 'X' || source_[position_ + 1] == 'o' ||
       source_[position_ + 1] == 'O' || source_[position_ + 1] == 'b' || source_[position_ + 1] == 'B')) {
    // OR-ing with 0x20 lowers an ASCII letter, so 'X', 'O' and 'B' match their lower-case forms.
    const char radix = static_cast<char>(source_[position_ + 1] | 0x20);
    position_ += 2;
    const auto begin = position_;
    if (radix == 'x') {
      digits([](char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); });
    } else if (radix == 'o') {
      digits([](char c) { return c >= '0' && c <= '7'; });
    } else {
      digits([](char c) { return c == '0' || c == '1'; });
    }
    // A prefix with no accepted digit after it, as in '0x' or '0b2', fails here.
    if (position_ == begin) fail(token.start, "the number has no digits");
    if (position_ < size && source_[position_] == 'n') {
      ++position_;
      token.kind = Tok::BigInt;
    }
  } else {
    // A leading 0 followed by a digit or a separator is the legacy octal form and is refused; '0',
    // '0.5' and '0e1' pass.
    if (first == '0' && position_ + 1 < size && (is_digit(source_[position_ + 1]) || source_[position_ + 1] == '_')) {
      fail(token.start, "a number cannot start with 0 (octal numbers are written 0o...)");
    }
    bool integer = true;
    digits(is_digit);
    // When the token starts with '.', as in '.5', the first digits() reads nothing and this branch
    // takes the dot and the fraction.
    if (position_ < size && source_[position_] == '.') {
      integer = false;
      ++position_;
      digits(is_digit);
    }
    if (position_ < size && (source_[position_] == 'e' || source_[position_] == 'E')) {
      // An e that is not followed by digits is not an exponent, so the offset goes back to the e.
      // For example '1e' and '1e+' end after the '1' and then fail below, because 'e' starts an
      // identifier.
      const auto save = position_;
      ++position_;
      if (position_ < size && (source_[position_] == '+' || source_[position_] == '-')) ++position_;
      if (position_ < size && is_digit(source_[position_])) {
        integer = false;
        digits(is_digit);
      } else {
        position_ = save;
      }
    }
    // Only integers take the BigInt suffix: '10n' is a BigInt, while in '1.5n' the n is left
    // unread and fails below.
    if (integer && position_ < size && source_[position_] == 'n') {
      ++position_;
      token.kind = Tok::BigInt;
    }
  }
  // A number must be followed by something that is neither an identifier start nor a digit, e.g.
  // '3in' fails at the 'i' and '0b12' at the '2'.
  if (at_identifier_start() || (position_ < size && is_digit(source_[position_]))) {
    fail(position_, "an identifier or keyword cannot immediately follow a numeric literal");
  }
}

// Escapes are skipped without being checked, and only a raw \n or \r ends the string as unclosed.
void Scanner::scan_string(char quote) {
  const auto start = position_;
  ++position_;
  const auto size = source_.size();
  for (;;) {
    if (position_ >= size) fail(start, "the string is not closed");
    const char c = source_[position_];
    if (c == quote) {
      ++position_;
      return;
    }
    if (c == '\\') {
      // A backslash skips itself and the next byte; when that byte was \r and a \n follows, the \n
      // is skipped too, so a \r\n line continuation counts as one escape.
      position_ += 2;
      if (position_ <= size && source_[position_ - 1] == '\r' && position_ < size && source_[position_] == '\n') {
        ++position_;
      }
      continue;
    }
    if (c == '\n' || c == '\r') fail(start, "the string is not closed");
    ++position_;
  }
}

// head is true when starting at a backquote and false when resuming at a substitution's closing }.
// Together with what ends the part, it picks one of the four template token kinds. Line breaks are
// allowed, and a '$' not followed by '{' is plain text.
Tok Scanner::scan_template_part(bool head) {
  const auto start = position_;
  const auto size = source_.size();
  ++position_;  // the backquote or the closing brace
  for (;;) {
    if (position_ >= size) fail(start, "the template is not closed");
    const char c = source_[position_];
    if (c == '`') {
      ++position_;
      return head ? Tok::NoSubstitutionTemplate : Tok::TemplateTail;
    }
    if (c == '$' && position_ + 1 < size && source_[position_ + 1] == '{') {
      position_ += 2;
      return head ? Tok::TemplateHead : Tok::TemplateMiddle;
    }
    if (c == '\\') {
      position_ += 2;
      continue;
    }
    ++position_;
  }
}

Token Scanner::scan() {
  Token token;
  // The line-break flag comes from skip_trivia before token.start is set, because start is the
  // offset after the trivia.
  token.newline_before = skip_trivia();
  token.start = position_;
  const auto size = static_cast<std::uint32_t>(source_.size());
  if (position_ >= size) {
    // The offset is clamped to the end, so a set_position past the source still yields an
    // end-of-file token at size.
    position_ = size;
    token.start = size;
    token.end = size;
    token.kind = Tok::EndOfFile;
    return token;
  }
  const auto c = static_cast<unsigned char>(source_[position_]);
  auto next = [&](std::uint32_t ahead) -> char { return position_ + ahead < size ? source_[position_ + ahead] : '\0'; };
  auto punct = [&](Tok kind, std::uint32_t length) {
    token.kind = kind;
    position_ += length;
  };
  if (is_ascii_identifier_start(c)) {
    ++position_;
    while (position_ < size && is_ascii_identifier_part(static_cast<unsigned char>(source_[position_]))) ++position_;
    const auto ascii_end = position_;
    scan_identifier_rest();
    token.kind = Tok::Identifier;
    if (position_ == ascii_end) token.keyword = keyword_of(source_.substr(token.start, position_ - token.start));
    token.end = position_;
    return token;
  }
  switch (c) {
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': scan_number(token); break;
    case '"':
    case '\'':
      scan_string(static_cast<char>(c));
      token.kind = Tok::String;
      break;
    case '`': token.kind = scan_template_part(true); break;
    case '{': punct(Tok::LBrace, 1); break;
    case '}': punct(Tok::RBrace, 1); break;
    case '(': punct(Tok::LParen, 1); break;
    case ')': punct(Tok::RParen, 1); break;
    case '[': punct(Tok::LBracket, 1); break;
    case ']': punct(Tok::RBracket, 1); break;
    case ';': punct(Tok::Semicolon, 1); break;
    case ',': punct(Tok::Comma, 1); break;
    case ':': punct(Tok::Colon, 1); break;
    case '~': punct(Tok::Tilde, 1); break;
    case '@': punct(Tok::At, 1); break;
    // A dot before a digit opens a number such as '.5'; two dots not followed by a third read as a
    // single Dot.
    case '.':
      if (is_digit(next(1))) {
        scan_number(token);
      } else if (next(1) == '.' && next(2) == '.') {
        punct(Tok::DotDotDot, 3);
      } else {
        punct(Tok::Dot, 1);
      }
      break;
    case '<':
      if (next(1) == '<') {
        next(2) == '=' ? punct(Tok::LessLessEq, 3) : punct(Tok::LessLess, 2);
      } else {
        next(1) == '=' ? punct(Tok::LessEq, 2) : punct(Tok::Less, 1);
      }
      break;
    // '>' is always read as one character here, so nested type arguments such as 'A<B<C>>' close
    // one at a time; rescan_greater builds the longer operators when the parser wants one.
    case '>': punct(Tok::Greater, 1); break;
    case '=':
      if (next(1) == '>') {
        punct(Tok::Arrow, 2);
      } else if (next(1) == '=') {
        next(2) == '=' ? punct(Tok::EqEqEq, 3) : punct(Tok::EqEq, 2);
      } else {
        punct(Tok::Eq, 1);
      }
      break;
    case '!':
      if (next(1) == '=') {
        next(2) == '=' ? punct(Tok::NotEqEq, 3) : punct(Tok::NotEq, 2);
      } else {
        punct(Tok::Bang, 1);
      }
      break;
    case '+':
      next(1) == '+' ? punct(Tok::PlusPlus, 2) : next(1) == '=' ? punct(Tok::PlusEq, 2) : punct(Tok::Plus, 1);
      break;
    case '-':
      next(1) == '-' ? punct(Tok::MinusMinus, 2) : next(1) == '=' ? punct(Tok::MinusEq, 2) : punct(Tok::Minus, 1);
      break;
    case '*':
      if (next(1) == '*') {
        next(2) == '=' ? punct(Tok::StarStarEq, 3) : punct(Tok::StarStar, 2);
      } else {
        next(1) == '=' ? punct(Tok::StarEq, 2) : punct(Tok::Star, 1);
      }
      break;
    case '/': next(1) == '=' ? punct(Tok::SlashEq, 2) : punct(Tok::Slash, 1); break;
    case '%': next(1) == '=' ? punct(Tok::PercentEq, 2) : punct(Tok::Percent, 1); break;
    case '^': next(1) == '=' ? punct(Tok::CaretEq, 2) : punct(Tok::Caret, 1); break;
    case '&':
      if (next(1) == '&') {
        next(2) == '=' ? punct(Tok::AmpAmpEq, 3) : punct(Tok::AmpAmp, 2);
      } else {
        next(1) == '=' ? punct(Tok::AmpEq, 2) : punct(Tok::Amp, 1);
      }
      break;
    case '|':
      if (next(1) == '|') {
        next(2) == '=' ? punct(Tok::BarBarEq, 3) : punct(Tok::BarBar, 2);
      } else {
        next(1) == '=' ? punct(Tok::BarEq, 2) : punct(Tok::Bar, 1);
      }
      break;
    case '?':
      if (next(1) == '?') {
        next(2) == '=' ? punct(Tok::QuestionQuestionEq, 3) : punct(Tok::QuestionQuestion, 2);
      } else if (next(1) == '.' && !is_digit(next(2))) {
        punct(Tok::QuestionDot, 2);
      } else {
        punct(Tok::Question, 1);
      }
      break;
    // A private name is '#' plus an identifier, kept as one token that includes the '#'; a '#' on
    // its own fails.
    case '#':
      ++position_;
      if (!at_identifier_start()) fail(token.start, "`#` must start a private name");
      scan_identifier_rest();
      token.kind = Tok::PrivateName;
      break;
    // Non-ASCII characters and backslash escapes can start an identifier; identifiers begun this
    // way never get a keyword, even when they spell one.
    default:
      if (at_identifier_start()) {
        if (c == '\\')
          consume_escape_in_identifier();
        else
          position_ += decode(source_, position_).second;
        scan_identifier_rest();
        token.kind = Tok::Identifier;
      } else {
        fail(token.start, "unexpected character");
      }
  }
  token.end = position_;
  return token;
}

// Restarts just after the slash, so a token first read as '/=' is reread from its '='. A '/'
// inside a [...] class does not end the literal, e.g. /[/]/ is one regex.
Token Scanner::rescan_as_regex(const Token& slash) {
  Token token = slash;
  position_ = slash.start + 1;
  const auto size = source_.size();
  bool in_class = false;
  for (;;) {
    if (position_ >= size) fail(slash.start, "the regular expression is not closed");
    const char c = source_[position_];
    if (c == '\n' || c == '\r') fail(slash.start, "the regular expression is not closed");
    // An escape protects any following character except a line break, which leaves the literal
    // unclosed.
    if (c == '\\') {
      ++position_;
      if (position_ < size && (source_[position_] == '\n' || source_[position_] == '\r')) {
        fail(slash.start, "the regular expression is not closed");
      }
      ++position_;
      continue;
    }
    ++position_;
    if (c == '[')
      in_class = true;
    else if (c == ']')
      in_class = false;
    else if (c == '/' && !in_class)
      break;
  }
  const auto flags = position_;
  scan_identifier_rest();
  // Each flag must be one of dgimsuyv and may appear only once. The text before each flag is
  // searched for a repeat, so 'gig' fails at the second g, and an escape fails at its backslash.
  for (auto at = flags; at < position_; ++at) {
    const char flag = source_[at];
    if (std::string_view("dgimsuyv").find(flag) == std::string_view::npos ||
        source_.substr(flags, at - flags).find(flag) != std::string_view::npos) {
      fail(at, "invalid regular expression flag");
    }
  }
  token.kind = Tok::Regex;
  token.end = position_;
  return token;
}

// Rewinds to the '}' itself; scan_template_part steps over it and returns TemplateMiddle or
// TemplateTail.
Token Scanner::rescan_as_template_continuation(const Token& close_brace) {
  Token token = close_brace;
  position_ = close_brace.start;
  token.kind = scan_template_part(false);
  token.end = position_;
  return token;
}

// Starts again after the first '>' and extends greedily, e.g. '>>>=' becomes
// GreaterGreaterGreaterEq ending four bytes on; with nothing to add, the token stays Greater.
Token Scanner::rescan_greater(const Token& greater) {
  Token token = greater;
  position_ = greater.start + 1;
  auto at = [&](char c) { return position_ < source_.size() && source_[position_] == c; };
  if (at('>')) {
    ++position_;
    if (at('>')) {
      ++position_;
      if (at('=')) {
        ++position_;
        token.kind = Tok::GreaterGreaterGreaterEq;
      } else {
        token.kind = Tok::GreaterGreaterGreater;
      }
    } else if (at('=')) {
      ++position_;
      token.kind = Tok::GreaterGreaterEq;
    } else {
      token.kind = Tok::GreaterGreater;
    }
  } else if (at('=')) {
    ++position_;
    token.kind = Tok::GreaterEq;
  }
  token.end = position_;
  return token;
}

// The next scan() begins at the second character, so '<<' is read as '<' then '<', and '<= ' as
// '<' then '='.
Token Scanner::rescan_as_less(const Token& token) {
  Token less = token;
  less.kind = Tok::Less;
  less.end = token.start + 1;
  position_ = less.end;
  return less;
}

}  // namespace quorvalent::typescript
