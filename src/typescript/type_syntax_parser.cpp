/*
 * Finds the type syntax in TypeScript source without building a tree. Parser reads tokens from a
 * Scanner top to bottom, and each routine that meets type syntax records a span in erasures_,
 * which run hands to find_type_syntax. Where the grammar is ambiguous (arrow functions, type
 * arguments in expressions), try_parse and look_ahead snapshot the state and roll it back on a
 * SyntaxFault, truncating erasures found meanwhile; FailureMemo and not_arrow_ stop retries from
 * repeating work. semicolon_needed_ tracks whether the code so far could run on into the next
 * line, so an erased item can begin with ';'. Syntax that cannot be erased throws a FinalFault,
 * which no speculation catches.
 */
#include "typescript/type_syntax_parser.hpp"

#include <exception>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "typescript/scanner.hpp"
#include "typescript/syntax_fault.hpp"

namespace quorvalent::typescript {
namespace {

// What the parser learned about an expression it read, as much as erasing needs.
struct Expr {
  // Identifier marks a bare name, which can start a labeled statement or a one-parameter arrow;
  // Binary and Assertion carry what parse_binary needs to see when erasing an `as` would regroup
  // operators.
  enum class Kind : std::uint8_t { Other, Identifier, Binary, Assertion };
  Kind kind = Kind::Other;
  // Whether an assignment operator may follow; parse_assignment takes one only when this is set.
  bool left_hand_side = false;
  std::uint32_t start = 0;
  // Binary: the operator's precedence and whether it is `**`, `??`, `||` or `&&`.
  // Assertion: the same for the expression under the chain of `as` and `satisfies`.
  int precedence = 0;
  Tok op = Tok::EndOfFile;
  bool left_is_assertion = false;
  bool right_is_assertion = false;
};

// A statement as its list sees it: erased whole or not, where it ends, and whether it holds code
// (which decides whether a namespace around it can be erased).
struct Statement {
  bool erased = false;
  std::uint32_t end = 0;
  // False for interfaces, type aliases, a namespace erased without code and a non-exported `import
  // x = ...`; a namespace whose statements all report false can be erased.
  bool has_value = true;
};

// A class member's outcome, read the same way as Statement but without has_value.
struct Member {
  bool erased = false;
  std::uint32_t end = 0;
};

// A modifier keyword and its span, kept until the declaration it belongs to decides whether to
// erase it.
struct Modifier {
  Kw keyword;
  std::uint32_t start;
  std::uint32_t end;
};

// TypeScript-only modifiers erased from a class, a member or a function; `static`, `async`,
// `accessor`, `export` and `default` are not in the set and stay in the output.
bool is_removed_class_modifier(Kw k) {
  return k == Kw::Abstract || k == Kw::Declare || k == Kw::Override || k == Kw::Private || k == Kw::Protected ||
         k == Kw::Public || k == Kw::Readonly;
}

// Keywords that may precede a name as a modifier; index signatures, arrow parameters and type
// members use it to tell `readonly x` (modifier then name) from a keyword used as the name itself.
bool is_modifier_keyword(Kw k) {
  switch (k) {
    case Kw::Abstract:
    case Kw::Accessor:
    case Kw::Async:
    case Kw::Const:
    case Kw::Declare:
    case Kw::Default:
    case Kw::Export:
    case Kw::In:
    case Kw::Out:
    case Kw::Override:
    case Kw::Private:
    case Kw::Protected:
    case Kw::Public:
    case Kw::Readonly:
    case Kw::Static: return true;
    default: return false;
  }
}

bool is_assignment_operator(Tok t) {
  switch (t) {
    case Tok::Eq:
    case Tok::PlusEq:
    case Tok::MinusEq:
    case Tok::StarEq:
    case Tok::StarStarEq:
    case Tok::SlashEq:
    case Tok::PercentEq:
    case Tok::LessLessEq:
    case Tok::GreaterGreaterEq:
    case Tok::GreaterGreaterGreaterEq:
    case Tok::AmpEq:
    case Tok::BarEq:
    case Tok::CaretEq:
    case Tok::AmpAmpEq:
    case Tok::BarBarEq:
    case Tok::QuestionQuestionEq: return true;
    default: return false;
  }
}

bool is_nullish_or_logical(Tok t) { return t == Tok::QuestionQuestion || t == Tok::BarBar || t == Tok::AmpAmp; }

// `??` next to `||` or `&&` without parentheses is an error in JavaScript.
bool mixes_nullish_and_logical(Tok left, Tok right) {
  if (left == right) return false;
  if (left == Tok::QuestionQuestion) return is_nullish_or_logical(right);
  if (right == Tok::QuestionQuestion) return is_nullish_or_logical(left);
  return false;
}

class Parser {
 public:
  // The constructor scans the first token, so tok_ is valid before any parse routine looks at it.
  explicit Parser(std::string_view source) : source_(source), scanner_(source) { next(); }

  // run moves erasures_ out, so its result can be taken once per Parser.
  std::vector<Erasure> run() {
    parse_statement_list(/*function_body=*/false, /*namespace_value=*/nullptr);
    // The top-level list stops only at `}` or end of input, so anything left here is a stray `}`.
    if (!tok_.is(Tok::EndOfFile)) fail_unexpected();
    return std::move(erasures_);
  }

 private:
  // ---- state ---------------------------------------------------------------------------------

  struct State {
    // Everything a speculative parse can change in the token stream and erasures. disallow_in_ and
    // disallow_conditional_types_ are not here; try_parse saves them on its own.
    Token tok;
    std::uint32_t previous_end;
    std::uint32_t scanner_position;
    std::size_t erasure_count;
    bool semicolon_needed;
    std::size_t assertion_index;
    std::uint32_t assertion_end;
  };

  // Only the erasure count is stored; erasures_ is only appended to or trimmed at the end, so
  // truncating to the count undoes every erasure the attempt added.
  State save() const {
    return State{
        tok_,          previous_end_, scanner_.position(), erasures_.size(), semicolon_needed_, assertion_index_,
        assertion_end_};
  }

  void restore(const State& state) {
    tok_ = state.tok;
    previous_end_ = state.previous_end;
    scanner_.set_position(state.scanner_position);
    erasures_.resize(state.erasure_count);
    semicolon_needed_ = state.semicolon_needed;
    assertion_index_ = state.assertion_index;
    assertion_end_ = state.assertion_end;
  }

  // Runs `parse`; when it throws a syntax fault or returns false, everything is put back.
  template <typename F>
  bool try_parse(F&& parse) {
    // Saved before `parse` runs so a failure can return the parser exactly to this token.
    const State state = save();
    const bool saved_disallow_in = disallow_in_;
    const bool saved_disallow_conditional = disallow_conditional_types_;
    // Only SyntaxFault is caught; a FinalFault or std::bad_alloc passes through and ends the whole
    // erasure.
    try {
      if (parse()) return true;
    } catch (const SyntaxFault&) {
    }
    restore(state);
    disallow_in_ = saved_disallow_in;
    disallow_conditional_types_ = saved_disallow_conditional;
    return false;
  }

  // Runs `look` and always puts everything back.
  template <typename F>
  bool look_ahead(F&& look) {
    // Unlike try_parse, the state comes back even when `look` succeeds, so the parser stays at the
    // current token.
    const State state = save();
    bool result = false;
    try {
      result = look();
    } catch (const SyntaxFault&) {
      result = false;
    }
    restore(state);
    return result;
  }

  // Depth counter held by every recursive routine; once depth_ passes kMaxNesting a FinalFault
  // ends the parse, so deep input cannot exhaust the stack and no speculation can swallow the
  // refusal.
  class Nesting {
   public:
    explicit Nesting(Parser& parser) : parser_(parser) {
      if (++parser_.depth_ > kMaxNesting) {
        parser_.fail_finally(parser_.tok_.start, "the code nests too deeply", false);
      }
    }
    // Also runs while a fault unwinds, so depth_ is correct again when a speculation catches it.
    ~Nesting() { --parser_.depth_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& parser_;
  };

  // ---- tokens --------------------------------------------------------------------------------

  void next() {
    // previous_end_ is where the last consumed token ended; spans erased after a type or a token
    // use it as their end.
    previous_end_ = tok_.end;
    tok_ = scanning([&] { return scanner_.scan(); });
  }

  // Runs a scanner call, noting the fault it throws so that the failure memo can keep it.
  template <typename F>
  Token scanning(F&& scan) {
    try {
      return scan();
    } catch (const SyntaxFault& fault) {
      // The scanner's fault is also recorded in last_fault_, so a FailureMemo unwinding through
      // this point stores that fault.
      last_fault_ = fault;
      last_fault_is_syntax_ = true;
      throw;
    }
  }

  // Reads one token ahead and puts the scanner back; tok_ and previous_end_ do not change, but a
  // scanner fault still propagates.
  Token peek() {
    const auto position = scanner_.position();
    Token token = scanning([&] { return scanner_.scan(); });
    scanner_.set_position(position);
    return token;
  }

  bool at(Tok kind) const { return tok_.kind == kind; }
  bool at(Kw keyword) const { return tok_.is(keyword); }

  bool eat(Tok kind) {
    if (!at(kind)) return false;
    next();
    return true;
  }
  bool eat(Kw keyword) {
    if (!at(keyword)) return false;
    next();
    return true;
  }

  void expect(Tok kind, const char* text) {
    if (!at(kind)) fail(std::string("expected `") + text + "`");
    next();
  }

  std::string_view text(const Token& token) const { return source_.substr(token.start, token.end - token.start); }

  // Records the fault before throwing so every FailureMemo on the way out memoizes this same
  // fault.
  [[noreturn]] void fail(std::string message) {
    last_fault_ = SyntaxFault{tok_.start, std::move(message)};
    last_fault_is_syntax_ = true;
    throw last_fault_;
  }

  // Clearing last_fault_is_syntax_ stops any FailureMemo from storing anything while a final fault
  // unwinds.
  [[noreturn]] void fail_finally(std::uint32_t offset, std::string message, bool is_unsupported) {
    last_fault_is_syntax_ = false;
    throw FinalFault{offset, std::move(message), is_unsupported};
  }

  // Speculative parsing reads some stretches twice; an expression or type that failed once at a
  // position fails again there in the same context, so the second time it fails at once. This
  // keeps failures that unwind through deep nesting from costing more than linear time.
  class FailureMemo {
   public:
    // On a repeat visit with the same key, rethrows the fault stored earlier without reading a
    // single token.
    FailureMemo(Parser& parser, std::uint64_t key)
        : parser_(parser), key_(key), exceptions_(std::uncaught_exceptions()) {
      if (const auto found = parser_.failed_.find(key_); found != parser_.failed_.end()) {
        parser_.last_fault_ = found->second;
        parser_.last_fault_is_syntax_ = true;
        throw found->second;
      }
    }
    ~FailureMemo() {
      // More uncaught exceptions than at construction means this scope is being left by a throw;
      // only then is the fault stored. try_emplace keeps the first fault recorded for a key.
      if (std::uncaught_exceptions() > exceptions_ && parser_.last_fault_is_syntax_) {
        parser_.failed_.try_emplace(key_, parser_.last_fault_);
      }
    }
    FailureMemo(const FailureMemo&) = delete;
    FailureMemo& operator=(const FailureMemo&) = delete;

   private:
    Parser& parser_;
    std::uint64_t key_;
    int exceptions_;
  };

  // Keeps assignment expressions and types read at the same offset under different keys.
  enum class MemoKind : std::uint64_t { Assignment = 0, Type = 1 };

  // The token start fills the low 32 bits; above it bit 32 is the memo kind, 33 the caller's flag,
  // 34 disallow_in_, 35 in_async_, 36 in_generator_, 37 disallow_conditional_types_. Example: a
  // type at offset 10 with conditional types disallowed gives 10 | 1<<32 | 1<<37.
  std::uint64_t memo_key(MemoKind kind, bool flag) const {
    return static_cast<std::uint64_t>(tok_.start) | (static_cast<std::uint64_t>(kind) << 32) |
           (static_cast<std::uint64_t>(flag) << 33) | (static_cast<std::uint64_t>(disallow_in_) << 34) |
           (static_cast<std::uint64_t>(in_async_) << 35) | (static_cast<std::uint64_t>(in_generator_) << 36) |
           (static_cast<std::uint64_t>(disallow_conditional_types_) << 37);
  }

  [[noreturn]] void fail_unexpected() {
    if (at(Tok::EndOfFile)) fail("unexpected end of input");
    // The message shows at most the first 40 bytes of the token.
    std::string shown(text(tok_).substr(0, 40));
    fail("unexpected `" + shown + "`");
  }

  // Syntax that erasing cannot support. Inside a namespace body or an ambient declaration it
  // only makes the enclosing declaration hold code, which the caller judges.
  void unsupported(std::uint32_t offset, std::string message) {
    // suppress_unsupported_ is raised inside namespace bodies, enum bodies, `declare` statements
    // and abstract or declared members; there the construct is parsed on and the enclosing
    // declaration decides.
    if (suppress_unsupported_ > 0) return;
    fail_finally(offset, std::move(message), true);
  }

  // Final but not marked unsupported; describe_erase_failure still adds its explanation because
  // the fault's offset points at the `@`.
  [[noreturn]] void decorator() { fail_finally(tok_.start, "decorators are not supported", false); }

  // Reserved words scan as Tok::Identifier with a keyword, so the kind alone does not make a
  // usable name.
  bool is_identifier_token(const Token& token) const {
    return token.kind == Tok::Identifier && !is_reserved_word(token.keyword);
  }
  bool at_identifier() const { return is_identifier_token(tok_); }

  void expect_identifier() {
    if (!at_identifier()) fail("expected an identifier");
    next();
  }

  // Automatic semicolon insertion: a statement may end at `;`, before `}`, at end of input, or
  // before a token that begins a new line.
  bool can_parse_semicolon() const {
    return at(Tok::Semicolon) || at(Tok::RBrace) || at(Tok::EndOfFile) || tok_.newline_before;
  }

  // Consumes only a real `;`; the other cases leave the token for the next statement.
  void parse_semicolon() {
    if (eat(Tok::Semicolon)) return;
    if (at(Tok::RBrace) || at(Tok::EndOfFile) || tok_.newline_before) return;
    fail("expected `;`");
  }

  // Looks for a \n byte in [from, to), stopping at the end of the source.
  bool spans_lines(std::uint32_t from, std::uint32_t to) const {
    for (auto i = from; i < to && i < source_.size(); ++i) {
      if (source_[i] == '\n') return true;
    }
    return false;
  }

  // ---- erasures ------------------------------------------------------------------------------

  // Erasures found inside a stretch that is erased whole are dropped.
  void drop_erasures_from(std::uint32_t start) {
    while (!erasures_.empty() && erasures_.back().start >= start) erasures_.pop_back();
  }

  // The span [start, end) becomes spaces, with `first` and `last`, when nonzero, written over its
  // first and last characters; line breaks stay. An empty or reversed span is ignored, and
  // erasures recorded from `start` on are replaced by this one.
  void erase(std::uint32_t start, std::uint32_t end, char first = 0, char last = 0) {
    if (start >= end) return;
    drop_erasures_from(start);
    erasures_.push_back(Erasure{start, end, first, last});
  }

  // A whole statement or class member: when the one before it might run on into the next line,
  // its first character becomes ';'.
  void erase_statement(std::uint32_t start, std::uint32_t end) { erase(start, end, item_semicolon_needed_ ? ';' : 0); }

  // After a statement or member of a list that stays: whether a statement erased next needs a
  // ';', and whether an `as`/`satisfies` that ends it needs one.
  void finish_list_item(std::uint32_t end) {
    // Example: an item ending in `x = 1;` clears the flag; one ending in `x = 1` sets it, so an
    // interface erased right after starts with ';' and a following `(` cannot become a call on
    // `1`.
    semicolon_needed_ = end > 0 && source_[end - 1] != ';';
    // When the item ends exactly where the last `as`/`satisfies` erasure ends and no `;` follows,
    // that erasure's first character becomes ';': `x as T` turns into `x;` plus spaces, which ends
    // the statement before a next line starting with `(` or `[`.
    if (assertion_end_ == end && assertion_index_ < erasures_.size() && erasures_[assertion_index_].end == end &&
        (end >= source_.size() || source_[end] != ';')) {
      erasures_[assertion_index_].first = ';';
    }
  }

  // ---- statements ----------------------------------------------------------------------------

  // Statements up to `}` or the end of input. For a namespace body, `namespace_value` collects
  // whether any statement holds code.
  void parse_statement_list(bool function_body, bool* namespace_value) {
    const bool saved_semicolon = semicolon_needed_;
    // Nothing before a function body's `{` can run on into its first statement, so its list starts
    // with no ';' needed.
    if (function_body) semicolon_needed_ = false;
    while (!at(Tok::RBrace) && !at(Tok::EndOfFile)) {
      const Statement statement = parse_statement();
      // One statement that holds code is enough to mark the whole namespace as holding code.
      if (namespace_value != nullptr && statement.has_value) *namespace_value = true;
      if (!statement.erased) finish_list_item(statement.end);
    }
    // The outer list's value returns so the statement that holds the function sees it as before.
    if (function_body) semicolon_needed_ = saved_semicolon;
  }

  Statement parse_statement() {
    Nesting nesting(*this);
    // The value at the statement's start is frozen in item_semicolon_needed_, because parsing the
    // statement changes semicolon_needed_ before erase_statement reads it.
    const bool saved_item = item_semicolon_needed_;
    const bool at_start = semicolon_needed_;
    item_semicolon_needed_ = at_start;
    Statement statement = parse_statement_inner();
    item_semicolon_needed_ = saved_item;
    // An erased statement leaves only spaces, so the need found before it carries on to whatever
    // follows.
    if (statement.erased) {
      semicolon_needed_ = at_start;
    } else {
      // Example: `f()` at the end of a statement needs a ';' before an erased next statement;
      // `f();` does not.
      semicolon_needed_ = statement.end > 0 && source_[statement.end - 1] != ';';
    }
    return statement;
  }

  // A statement that stays, ending at the last consumed token.
  Statement js_statement() { return Statement{false, previous_end_, true}; }

  Statement parse_statement_inner() {
    const auto start = tok_.start;
    switch (tok_.kind) {
      case Tok::Semicolon: next(); return js_statement();
      case Tok::LBrace: parse_block(false); return js_statement();
      // decorator never returns, so this case does not fall into the identifier case.
      case Tok::At: decorator();
      case Tok::Identifier: break;
      default: return parse_expression_or_labeled_statement();
    }
    switch (tok_.keyword) {
      case Kw::Var: return parse_variable_statement(start, false);
      case Kw::Let:
        // `let` starts a declaration only when a name, pattern, `let`, `yield` or `await` follows;
        // otherwise it is an identifier in an expression.
        if (is_let_declaration()) return parse_variable_statement(start, false);
        break;
      case Kw::Await:
        if (is_await_using_declaration()) return parse_variable_statement(start, false);
        break;
      case Kw::Using:
        if (is_using_declaration()) return parse_variable_statement(start, false);
        break;
      case Kw::Function: return parse_function_declaration(start, {}, false);
      case Kw::Class: return parse_class_declaration(start, {}, false);
      case Kw::If: {
        next();
        parse_parenthesized_condition();
        parse_statement();
        if (eat(Kw::Else)) parse_statement();
        return js_statement();
      }
      case Kw::Do: {
        next();
        parse_statement();
        if (!eat(Kw::While)) fail("expected `while`");
        parse_parenthesized_condition();
        // The `;` after `do ... while (x)` is optional even on the same line, so only a real one
        // is consumed.
        eat(Tok::Semicolon);
        return js_statement();
      }
      case Kw::While:
      case Kw::With:
        next();
        parse_parenthesized_condition();
        parse_statement();
        return js_statement();
      case Kw::For: return parse_for_statement();
      case Kw::Continue:
      case Kw::Break:
        next();
        // A label is taken only on the same line; after a line break the statement ends and the
        // word starts the next one.
        if (!can_parse_semicolon() && at_identifier()) next();
        parse_semicolon();
        return js_statement();
      case Kw::Return:
        next();
        if (!can_parse_semicolon()) parse_expression();
        parse_semicolon();
        return js_statement();
      case Kw::Throw:
        next();
        // A line break after `throw` would end the statement by automatic semicolon insertion,
        // leaving `throw` without an operand.
        if (tok_.newline_before) fail("a line break cannot follow `throw`");
        parse_expression();
        parse_semicolon();
        return js_statement();
      case Kw::Switch: return parse_switch_statement();
      case Kw::Try: return parse_try_statement();
      case Kw::Debugger:
        next();
        parse_semicolon();
        return js_statement();
      case Kw::Async:
      case Kw::Interface:
      case Kw::Type:
      case Kw::Module:
      case Kw::Namespace:
      case Kw::Declare:
      case Kw::Const:
      case Kw::Enum:
      case Kw::Export:
      case Kw::Import:
      case Kw::Private:
      case Kw::Protected:
      case Kw::Public:
      case Kw::Abstract:
      case Kw::Accessor:
      case Kw::Static:
      case Kw::Readonly:
      case Kw::Global:
        // These words are also ordinary identifiers, so the declaration path is taken only when
        // is_start_of_declaration sees a declaration ahead; otherwise, as in `type = 1`, the text
        // is an expression.
        if (is_start_of_declaration()) return parse_declaration();
        break;
      default: break;
    }
    return parse_expression_or_labeled_statement();
  }

  Statement parse_expression_or_labeled_statement() {
    const Expr expression = parse_expression();
    // A bare name followed by `:` is a label.
    if (expression.kind == Expr::Kind::Identifier && eat(Tok::Colon)) {
      // A label needs a statement after it, so if that statement is erased it must begin with ';'
      // to leave an empty statement.
      semicolon_needed_ = true;
      parse_statement();
      return js_statement();
    }
    parse_semicolon();
    return js_statement();
  }

  void parse_parenthesized_condition() {
    expect(Tok::LParen, "(");
    parse_expression_allowing_in();
    expect(Tok::RParen, ")");
  }

  void parse_block(bool function_body) {
    expect(Tok::LBrace, "{");
    parse_statement_list(function_body, nullptr);
    expect(Tok::RBrace, "}");
  }

  // A function's body: `await` and `yield` mean what the function says.
  void parse_function_body(bool is_async, bool is_generator) {
    // Each flag is restored after the body, so the enclosing function's `await`, `yield` and `in`
    // rules apply again.
    const bool saved_async = in_async_;
    const bool saved_generator = in_generator_;
    const bool saved_disallow_in = disallow_in_;
    in_async_ = is_async;
    in_generator_ = is_generator;
    disallow_in_ = false;
    parse_block(true);
    in_async_ = saved_async;
    in_generator_ = saved_generator;
    disallow_in_ = saved_disallow_in;
  }

  Statement parse_switch_statement() {
    next();
    parse_parenthesized_condition();
    expect(Tok::LBrace, "{");
    while (!at(Tok::RBrace)) {
      if (eat(Kw::Case)) {
        parse_expression_allowing_in();
      } else if (!eat(Kw::Default)) {
        fail("expected `case` or `default`");
      }
      expect(Tok::Colon, ":");
      while (!at(Tok::RBrace) && !at(Kw::Case) && !at(Kw::Default) && !at(Tok::EndOfFile)) {
        const Statement statement = parse_statement();
        if (!statement.erased) finish_list_item(statement.end);
      }
      // The clause's last token decides what an erased statement at the start of the next clause
      // needs; an empty clause ends with its `:`, which sets the flag.
      semicolon_needed_ = source_[previous_end_ - 1] != ';';
    }
    next();
    return js_statement();
  }

  Statement parse_try_statement() {
    next();
    parse_block(false);
    bool handled = false;
    if (eat(Kw::Catch)) {
      handled = true;
      if (eat(Tok::LParen)) {
        parse_binding_target();
        semicolon_needed_ = true;
        if (at(Tok::Colon)) {
          // The catch binding's `: T` is erased from its colon through the end of the type.
          const auto colon = tok_.start;
          next();
          parse_type();
          erase(colon, previous_end_);
        }
        expect(Tok::RParen, ")");
      }
      parse_block(false);
    }
    if (eat(Kw::Finally)) {
      handled = true;
      parse_block(false);
    }
    if (!handled) fail("expected `catch` or `finally`");
    return js_statement();
  }

  Statement parse_for_statement() {
    next();
    // `for await (...)` consumes `await` and otherwise parses as a plain `for`.
    if (at(Kw::Await)) next();
    expect(Tok::LParen, "(");
    if (!at(Tok::Semicolon)) {
      const bool saved = disallow_in_;
      // Within a for head `in` is the loop keyword, not an operator, until the initializer ends.
      disallow_in_ = true;
      // `using` is checked with the for-head variant, because `for (using of xs)` loops over a
      // variable named using.
      if (at(Kw::Var) || at(Kw::Const) || (at(Kw::Let) && is_let_declaration()) ||
          (at(Kw::Using) && is_using_declaration_in_for()) || (at(Kw::Await) && is_await_using_declaration())) {
        if (at(Kw::Await)) next();
        next();
        parse_variable_declaration_list(false);
      } else {
        parse_expression();
      }
      disallow_in_ = saved;
    }
    if (at(Kw::Of) || at(Kw::In)) {
      // After `of` comes a single assignment expression; after `in`, a full expression with
      // commas.
      const bool of = at(Kw::Of);
      next();
      if (of) {
        parse_assignment_allowing_in();
      } else {
        parse_expression_allowing_in();
      }
    } else {
      expect(Tok::Semicolon, ";");
      if (!at(Tok::Semicolon)) parse_expression_allowing_in();
      expect(Tok::Semicolon, ";");
      if (!at(Tok::RParen)) parse_expression_allowing_in();
    }
    expect(Tok::RParen, ")");
    parse_statement();
    return js_statement();
  }

  bool is_let_declaration() {
    return look_ahead([&] {
      next();
      return at_identifier() || at(Tok::LBrace) || at(Tok::LBracket) || at(Kw::Let) || at(Kw::Yield) || at(Kw::Await);
    });
  }

  // Example: `using x` gives true; `using` then a line break then `x` gives false; with
  // disallow_of, `using of = r` gives true and `using of xs` false.
  bool next_is_binding_on_same_line(bool disallow_of) {
    next();
    if (disallow_of && at(Kw::Of)) {
      next();
      return at(Tok::Eq) || at(Tok::Semicolon) || at(Tok::Colon);
    }
    return (at_identifier() || at(Tok::LBrace)) && !tok_.newline_before;
  }

  bool is_using_declaration() {
    return look_ahead([&] { return next_is_binding_on_same_line(false); });
  }
  bool is_using_declaration_in_for() {
    return look_ahead([&] { return next_is_binding_on_same_line(true); });
  }
  bool is_await_using_declaration() {
    return look_ahead([&] {
      next();
      if (!at(Kw::Using) || tok_.newline_before) return false;
      return next_is_binding_on_same_line(false);
    });
  }

  // `declared` comes from `declare`: the whole statement is erased, initializers included, and
  // suppress_unsupported_ is raised while it is read.
  Statement parse_variable_statement(std::uint32_t start, bool declared) {
    if (at(Kw::Await)) next();
    next();  // var, let, const or using
    parse_variable_declaration_list(declared);
    parse_semicolon();
    if (declared) {
      erase_statement(start, previous_end_);
      return Statement{true, previous_end_, true};
    }
    return js_statement();
  }

  void parse_variable_declaration_list(bool declared) {
    const int saved_suppress = suppress_unsupported_;
    if (declared) ++suppress_unsupported_;
    for (;;) {
      parse_binding_target();
      semicolon_needed_ = true;
      // `x!: T` marks definite assignment; the `!` is erased. A `!` after a line break starts the
      // next statement instead.
      if (at(Tok::Bang) && !tok_.newline_before) {
        erase(tok_.start, tok_.end);
        next();
      }
      if (at(Tok::Colon)) {
        const auto colon = tok_.start;
        next();
        parse_type();
        erase(colon, previous_end_);
      }
      if (eat(Tok::Eq)) parse_assignment(true);
      if (!eat(Tok::Comma)) break;
    }
    suppress_unsupported_ = saved_suppress;
  }

  // An identifier, or an object or array pattern.
  void parse_binding_target() {
    Nesting nesting(*this);
    if (eat(Tok::LBrace)) {
      while (!at(Tok::RBrace)) {
        if (eat(Tok::DotDotDot)) {
          parse_binding_target();
        } else {
          // A shorthand `{ a }` needs no `:`; a string, number or computed key must be followed by
          // one.
          const bool shorthand = at_identifier();
          parse_property_name();
          if (!shorthand || at(Tok::Colon)) {
            expect(Tok::Colon, ":");
            parse_binding_target();
          }
          if (eat(Tok::Eq)) parse_assignment_allowing_in();
        }
        if (!eat(Tok::Comma)) break;
      }
      expect(Tok::RBrace, "}");
      return;
    }
    if (eat(Tok::LBracket)) {
      while (!at(Tok::RBracket)) {
        // Holes in an array pattern, as in `[, a]`, are skipped.
        if (at(Tok::Comma)) {
          next();
          continue;
        }
        eat(Tok::DotDotDot);
        parse_binding_target();
        if (eat(Tok::Eq)) parse_assignment_allowing_in();
        if (!eat(Tok::Comma)) break;
      }
      expect(Tok::RBracket, "]");
      return;
    }
    expect_identifier();
  }

  // ---- declarations --------------------------------------------------------------------------

  bool is_start_of_declaration() {
    // Walks over a run of modifier keywords to decide whether a declaration starts here. Example:
    // `declare const x` gives true at `const`; `abstract` then a line break then `class` gives
    // false; `export default x` gives true once `default` follows `export`.
    return look_ahead([&] {
      for (;;) {
        if (!at(Tok::Identifier)) return false;
        switch (tok_.keyword) {
          case Kw::Var:
          case Kw::Let:
          case Kw::Const:
          case Kw::Function:
          case Kw::Class:
          case Kw::Enum: return true;
          case Kw::Using: return is_using_declaration();
          case Kw::Await: return is_await_using_declaration();
          case Kw::Interface:
          case Kw::Type:
          case Kw::Defer: next(); return at_identifier() && !tok_.newline_before;
          case Kw::Module:
          case Kw::Namespace: next(); return !tok_.newline_before && (at_identifier() || at(Tok::String));
          case Kw::Abstract:
          case Kw::Accessor:
          case Kw::Async:
          case Kw::Declare:
          case Kw::Private:
          case Kw::Protected:
          case Kw::Public:
          case Kw::Readonly: {
            const Kw previous = tok_.keyword;
            next();
            if (tok_.newline_before) return false;
            // After `declare`, `type` is taken as a declaration without looking further.
            if (previous == Kw::Declare && at(Kw::Type)) return true;
            continue;
          }
          case Kw::Global: next(); return at(Tok::LBrace) || at_identifier() || at(Kw::Export);
          case Kw::Import:
            next();
            return at(Kw::Defer) || at(Tok::String) || at(Tok::Star) || at(Tok::LBrace) || at(Tok::Identifier);
          case Kw::Export: {
            next();
            Token current = tok_;
            // For `export type`, the token after `type` is what tells `export type {`, `export
            // type *` and `export type =` apart.
            if (current.is(Kw::Type)) current = peek();
            if (current.is(Tok::Eq) || current.is(Tok::Star) || current.is(Tok::LBrace) || current.is(Kw::Default) ||
                current.is(Kw::As) || current.is(Tok::At)) {
              return true;
            }
            continue;
          }
          case Kw::Static: next(); continue;
          default: return false;
        }
      }
    });
  }

  Statement parse_declaration() {
    const auto start = tok_.start;
    std::vector<Modifier> modifiers;
    if (at(Kw::Export)) {
      const Token after = peek();
      // `export = x` is read in full before it is refused, so where suppress_unsupported_ lets it
      // pass the parse continues after it.
      if (after.is(Tok::Eq)) {
        next();
        next();
        parse_assignment_allowing_in();
        parse_semicolon();
        unsupported(start, "`export =` cannot be erased");
        return js_statement();
      }
      if (after.is(Tok::Star) || after.is(Tok::LBrace)) return parse_export_declaration(start, false);
      // `export type { ... }` and `export type * from ...` are erased whole; `export type X = ...`
      // goes on as an exported type alias.
      if (after.is(Kw::Type)) {
        const bool type_only_export = look_ahead([&] {
          next();
          next();
          return at(Tok::Star) || at(Tok::LBrace);
        });
        if (type_only_export) return parse_export_declaration(start, true);
        next();
        // Six is the length of `export`.
        modifiers.push_back(Modifier{Kw::Export, start, start + 6});
      } else if (after.is(Kw::As)) {
        // `export as namespace Name;` only describes a global for script users.
        next();
        next();
        if (!eat(Kw::Namespace)) fail("expected `namespace`");
        expect_identifier();
        parse_semicolon();
        erase_statement(start, previous_end_);
        return Statement{true, previous_end_, true};
      } else if (after.is(Kw::Import)) {
        next();
        return parse_import_declaration(start, true);
      } else if (after.is(Kw::Default)) {
        next();
        next();
        // `export default` followed by an expression stays as JavaScript; only a class, function
        // or interface goes on to the modifier loop.
        if (!is_default_declaration()) {
          parse_assignment_allowing_in();
          parse_semicolon();
          return js_statement();
        }
        modifiers.push_back(Modifier{Kw::Export, start, start + 6});
      } else {
        next();
        modifiers.push_back(Modifier{Kw::Export, start, start + 6});
      }
    }
    bool declared = false;
    for (;;) {
      if (!at(Tok::Identifier)) break;
      const Kw keyword = tok_.keyword;
      if (keyword == Kw::Const) {
        // `const` counts as a modifier only before `enum`; otherwise it begins a variable
        // statement.
        if (peek().is(Kw::Enum)) {
          next();
          continue;
        }
        break;
      }
      if (keyword == Kw::Declare || keyword == Kw::Abstract || keyword == Kw::Async || keyword == Kw::Public ||
          keyword == Kw::Private || keyword == Kw::Protected || keyword == Kw::Readonly || keyword == Kw::Accessor ||
          keyword == Kw::Static || keyword == Kw::Override || keyword == Kw::Default) {
        const Token after = peek();
        // A modifier must be followed on the same line by a word; otherwise the keyword itself is
        // what the declaration switch sees.
        if (after.kind != Tok::Identifier || after.newline_before) break;
        // `async` qualifies only a function here.
        if (keyword == Kw::Async && !after.is(Kw::Function)) break;
        if (keyword == Kw::Declare) declared = true;
        modifiers.push_back(Modifier{keyword, tok_.start, tok_.end});
        next();
        continue;
      }
      break;
    }
    if (!at(Tok::Identifier)) fail("expected a declaration");
    switch (tok_.keyword) {
      case Kw::Var:
      case Kw::Let:
      case Kw::Const:
      case Kw::Using:
      case Kw::Await: return parse_variable_statement(start, declared);
      case Kw::Function: return parse_function_declaration(start, modifiers, declared);
      case Kw::Class: return parse_class_declaration(start, modifiers, declared);
      case Kw::Interface:
        parse_interface();
        erase_statement(start, previous_end_);
        // Interfaces and type aliases report no code, so they never make an enclosing namespace
        // hold code.
        return Statement{true, previous_end_, false};
      case Kw::Type:
        parse_type_alias();
        erase_statement(start, previous_end_);
        return Statement{true, previous_end_, false};
      case Kw::Enum:
        parse_enum();
        // A `declare enum` is erased whole; any other enum is refused, and inside a namespace it
        // counts as code instead.
        if (declared) {
          erase_statement(start, previous_end_);
          return Statement{true, previous_end_, true};
        }
        unsupported(start, "an enum cannot be erased");
        return js_statement();
      case Kw::Global:
      case Kw::Module:
      case Kw::Namespace: return parse_module_declaration(start, declared);
      case Kw::Import: return parse_import_declaration(start, false);
      default: fail("expected a declaration");
    }
  }

  // After `export default`: a class, function or interface declaration rather than an expression.
  bool is_default_declaration() {
    // Example: `export default abstract class` and `export default async function` are
    // declarations, `export default abstract` on its own is an expression, and `export default
    // interface I` is a declaration only when a name follows `interface`.
    if (at(Kw::Class) || at(Kw::Function)) return true;
    const Token after = peek();
    if (at(Kw::Abstract)) return after.is(Kw::Class) && !after.newline_before;
    if (at(Kw::Async)) return after.is(Kw::Function) && !after.newline_before;
    if (at(Kw::Interface)) return is_identifier_token(after);
    return false;
  }

  Statement parse_function_declaration(std::uint32_t start, const std::vector<Modifier>& modifiers, bool declared) {
    bool is_async = false;
    for (const auto& modifier : modifiers) {
      is_async = is_async || modifier.keyword == Kw::Async;
      // Modifiers are erased one by one only when the function is not declared; a declared
      // function is erased whole below.
      if (is_removed_class_modifier(modifier.keyword) && !declared) erase(modifier.start, modifier.end);
    }
    next();  // function
    const bool generator = eat(Tok::Star);
    // The name may be missing when `(` or `<` comes next, as in `export default function () {}`.
    if (!at(Tok::LParen) && !at(Tok::Less)) expect_identifier();
    semicolon_needed_ = true;
    if (declared) ++suppress_unsupported_;
    const bool has_body = parse_signature_and_body(is_async, generator, /*body_optional=*/true);
    if (declared) --suppress_unsupported_;
    // Without a body the function is an ambient declaration or an overload signature, and either
    // way it leaves nothing.
    if (!has_body) {
      if (declared) {
        erase_statement(start, previous_end_);
      } else {
        // Uses plain erase, so no ';' is written over the signature's first character.
        erase(start, previous_end_);  // an overload signature
      }
      return Statement{true, previous_end_, true};
    }
    return js_statement();
  }

  // Type parameters, parameters, return type and body of any function. Returns whether there was
  // a body; without `body_optional` a missing body is an error.
  bool parse_signature_and_body(bool is_async, bool generator, bool body_optional) {
    // Shared by declarations, expressions, methods and arrows; each caller passes whether a
    // missing body is allowed.
    parse_type_parameters_before_parameters();
    expect(Tok::LParen, "(");
    parse_parameter_list();
    expect(Tok::RParen, ")");
    if (at(Tok::Colon)) {
      const auto colon = tok_.start;
      next();
      parse_return_type();
      erase(colon, previous_end_);
    }
    if (at(Tok::LBrace)) {
      parse_function_body(is_async, generator);
      return true;
    }
    if (!body_optional) fail("expected `{`");
    parse_semicolon();
    return false;
  }

  // `<T>` before a parameter list. When a line break separates them, the `(` moves up to where
  // the `<` was, so that nothing can end the statement early (as after `return` or `async`).
  void parse_type_parameters_before_parameters() {
    if (!at(Tok::Less)) return;
    const auto less = tok_.start;
    parse_type_parameters();
    const auto greater_end = previous_end_;
    // Example: `<T>` then a line break then `(x)` becomes `(  ` then the line break then ` x)`:
    // the `(` now sits where the `<` was, on the line that holds `return` or `async`.
    if (at(Tok::LParen) && spans_lines(less + 1, tok_.start + 1)) {
      erase(less, greater_end, '(');
      erase(tok_.start, tok_.end);
    } else {
      erase(less, greater_end);
    }
  }

  // Parameters after `(`, up to `)`. Returns where the list ends (after its last token).
  std::uint32_t parse_parameter_list() {
    // Also used for the parameters of function types and type member signatures, where its
    // erasures are dropped when the enclosing type is erased.
    bool first = true;
    while (!at(Tok::RParen)) {
      const auto start = tok_.start;
      if (at(Tok::At)) decorator();
      // A modifier makes a parameter property only when a name or pattern follows on the same
      // line; otherwise the keyword is the parameter's own name.
      while (at(Tok::Identifier) &&
             (at(Kw::Public) || at(Kw::Private) || at(Kw::Protected) || at(Kw::Readonly) || at(Kw::Override))) {
        const Token after = peek();
        if (after.newline_before || !(after.is(Tok::Identifier) || after.is(Tok::LBrace) || after.is(Tok::LBracket) ||
                                      after.is(Tok::DotDotDot))) {
          break;
        }
        unsupported(tok_.start, "a parameter property cannot be erased");
        next();
      }
      eat(Tok::DotDotDot);
      // A `this` parameter can only come first; it is erased whole with its type and the comma
      // after it. Example: `(this: Foo, x)` becomes `(` plus ten spaces plus ` x)`.
      const bool is_this = first && at(Kw::This);
      if (is_this) {
        next();
      } else {
        parse_binding_target();
      }
      semicolon_needed_ = true;
      // The optional marker of `x?` is erased.
      if (at(Tok::Question)) {
        erase(tok_.start, tok_.end);
        next();
      }
      if (at(Tok::Colon)) {
        const auto colon = tok_.start;
        next();
        parse_type();
        erase(colon, previous_end_);
      }
      if (eat(Tok::Eq)) parse_assignment_allowing_in();
      // Erasing from the parameter's start drops the erasures just recorded for its type, since
      // they fall inside.
      if (is_this) erase(start, at(Tok::Comma) ? tok_.end : previous_end_);
      if (!eat(Tok::Comma)) break;
      first = false;
    }
    return previous_end_;
  }

  // A return type, which may be a type predicate (`x is T`, `asserts x`, `asserts x is T`).
  void parse_return_type() {
    // A return type may be conditional even where the surrounding type forbade it, because its own
    // `:` and the end of the signature bound it.
    with_conditional_types(true, [&] { parse_return_type_or_predicate(); });
  }

  void parse_return_type_or_predicate() {
    // `asserts` followed on the same line by a name or `this` starts a predicate; otherwise
    // `asserts` is an ordinary type name.
    if (at(Kw::Asserts)) {
      const Token after = peek();
      if ((is_identifier_token(after) || after.is(Kw::This)) && !after.newline_before) {
        next();
        next();
        if (at(Kw::Is) && !tok_.newline_before) {
          next();
          parse_type();
        }
        return;
      }
    }
    // `x is T` and `this is T` are predicates only when `is` follows on the same line.
    if (at_identifier() || at(Kw::This)) {
      const Token after = peek();
      if (after.is(Kw::Is) && !after.newline_before) {
        next();
        next();
        parse_type();
        return;
      }
    }
    parse_type();
  }

  Statement parse_class_declaration(std::uint32_t start, const std::vector<Modifier>& modifiers, bool declared) {
    // A declared class is erased whole, so nothing inside it is refused on its own.
    if (declared) ++suppress_unsupported_;
    parse_class(modifiers, /*expression=*/false);
    if (declared) {
      --suppress_unsupported_;
      erase_statement(start, previous_end_);
      return Statement{true, previous_end_, true};
    }
    return js_statement();
  }

  void parse_class(const std::vector<Modifier>& modifiers, bool expression) {
    for (const auto& modifier : modifiers) {
      // Modifiers such as `abstract` or `export` were collected by parse_declaration; only the
      // TypeScript-only ones are erased.
      if (is_removed_class_modifier(modifier.keyword)) erase(modifier.start, modifier.end);
    }
    next();  // class
    // `implements` is not taken as a class name; it starts the clause.
    if (at_identifier() && !at(Kw::Implements)) {
      next();
    } else if (!expression && !at(Tok::LBrace) && !at(Kw::Extends) && !at(Kw::Implements) && !at(Tok::Less)) {
      fail("expected a class name");
    }
    if (at(Tok::Less)) {
      const auto less = tok_.start;
      parse_type_parameters();
      erase(less, previous_end_);
    }
    while (at(Kw::Extends) || at(Kw::Implements)) {
      if (eat(Kw::Extends)) {
        // The base expression stays as JavaScript; only type arguments after it, as in `extends
        // Base<T>`, are erased.
        parse_left_hand_side();
        if (at(Tok::Less)) {
          const auto less = tok_.start;
          parse_type_arguments();
          erase(less, previous_end_);
        }
        semicolon_needed_ = true;
      } else {
        // The whole `implements A, B` clause is erased from its keyword through the last type.
        const auto start = tok_.start;
        next();
        for (;;) {
          parse_type_reference();
          if (!eat(Tok::Comma)) break;
        }
        erase(start, previous_end_);
      }
    }
    expect(Tok::LBrace, "{");
    while (!at(Tok::RBrace)) {
      // As in a statement list, an erased member keeps the need found before it for the next
      // member.
      const bool saved_semicolon = semicolon_needed_;
      const Member member = parse_class_member();
      if (member.erased) {
        semicolon_needed_ = saved_semicolon;
      } else {
        finish_list_item(member.end);
      }
    }
    next();
    semicolon_needed_ = true;
  }

  // Whether the token after a modifier keyword lets it be a modifier.
  static bool can_follow_modifier(const Token& token) {
    // Tokens that can start a member name, a computed name, a generator or a spread after a
    // modifier.
    return token.is(Tok::LBracket) || token.is(Tok::LBrace) || token.is(Tok::Star) || token.is(Tok::DotDotDot) ||
           token.is(Tok::Identifier) || token.is(Tok::String) || token.is(Tok::Number) || token.is(Tok::BigInt) ||
           token.is(Tok::PrivateName);
  }

  bool next_can_follow_modifier(Kw keyword) {
    const Token after = peek();
    // After `static` the member may start on the next line; any other modifier followed by a line
    // break is taken as the member's name.
    if (keyword != Kw::Static && after.newline_before) return false;
    return can_follow_modifier(after);
  }

  // `get` or `set` followed by one of these is an accessor keyword; `get()` is a method named get.
  bool next_can_follow_get_or_set() {
    const Token after = peek();
    return after.is(Tok::LBracket) || after.is(Tok::Identifier) || after.is(Tok::String) || after.is(Tok::Number) ||
           after.is(Tok::BigInt) || after.is(Tok::PrivateName);
  }

  Member parse_class_member() {
    Nesting nesting(*this);
    // The flag is frozen for erase_statement exactly as parse_statement does for statements.
    const bool saved_item = item_semicolon_needed_;
    item_semicolon_needed_ = semicolon_needed_;
    Member member = parse_class_member_inner();
    item_semicolon_needed_ = saved_item;
    return member;
  }

  Member parse_class_member_inner() {
    const auto start = tok_.start;
    // A stray `;` between members is a member that stays.
    if (eat(Tok::Semicolon)) return Member{false, previous_end_};
    if (at(Tok::At)) decorator();
    // `static {` opens a static initialization block, which is plain JavaScript.
    if (at(Kw::Static) && peek().is(Tok::LBrace)) {
      next();
      parse_block(false);
      return Member{false, previous_end_};
    }
    std::vector<Modifier> modifiers;
    bool is_async = false;
    bool abstract_or_declare = false;
    while (at(Tok::Identifier)) {
      const Kw keyword = tok_.keyword;
      const bool modifier = keyword == Kw::Public || keyword == Kw::Private || keyword == Kw::Protected ||
                            keyword == Kw::Readonly || keyword == Kw::Override || keyword == Kw::Abstract ||
                            keyword == Kw::Declare || keyword == Kw::Static || keyword == Kw::Accessor ||
                            keyword == Kw::Async;
      // Modifiers are gathered until a word that is not one, or one followed by something that
      // cannot start a member.
      if (!modifier || !next_can_follow_modifier(keyword)) break;
      is_async = is_async || keyword == Kw::Async;
      abstract_or_declare = abstract_or_declare || keyword == Kw::Abstract || keyword == Kw::Declare;
      modifiers.push_back(Modifier{keyword, tok_.start, tok_.end});
      next();
    }
    // An index signature is erased whole, from the member's first modifier on.
    if (at(Tok::LBracket) && is_index_signature()) {
      parse_index_signature();
      erase(start, previous_end_);
      return Member{true, previous_end_};
    }
    const bool generator = eat(Tok::Star);
    if ((at(Kw::Get) || at(Kw::Set)) && next_can_follow_get_or_set()) next();
    const bool computed_name_ahead = at(Tok::LBracket);
    // Example: `x = 1` then a line break then `private [k] = 2` becomes `x = 1`, a line break,
    // then `;` and six spaces before `[k] = 2`; only modifiers[0] can carry the ';' because it
    // leads the member.
    for (std::size_t i = 0; i < modifiers.size(); ++i) {
      if (!is_removed_class_modifier(modifiers[i].keyword)) continue;
      // Without a ';' the line before could run on into `[name]` as an index.
      erase(modifiers[i].start, modifiers[i].end, computed_name_ahead && i == 0 ? ';' : 0);
    }
    parse_property_name();
    semicolon_needed_ = true;
    // The `?` of an optional member or the `!` of a definite one is erased; a `!` after a line
    // break is not such a marker.
    if (at(Tok::Question) || (at(Tok::Bang) && !tok_.newline_before)) {
      erase(tok_.start, tok_.end);
      next();
    }
    // A method with no body is an overload or an abstract signature and is erased whole, modifiers
    // included.
    if (at(Tok::LParen) || at(Tok::Less)) {
      const bool has_body = parse_signature_and_body(is_async, generator, /*body_optional=*/true);
      if (!has_body) {
        erase(start, previous_end_);
        return Member{true, previous_end_};
      }
      return Member{false, previous_end_};
    }
    // An abstract or declared field is erased whole, so its initializer is not refused on its own.
    if (abstract_or_declare) ++suppress_unsupported_;
    if (at(Tok::Colon)) {
      const auto colon = tok_.start;
      next();
      parse_type();
      erase(colon, previous_end_);
    }
    if (eat(Tok::Eq)) parse_assignment_allowing_in();
    parse_semicolon();
    if (abstract_or_declare) {
      --suppress_unsupported_;
      erase_statement(start, previous_end_);
      return Member{true, previous_end_};
    }
    return Member{false, previous_end_};
  }

  bool is_index_signature() {
    // Tells `[key: K]` from a computed name. Example: `[k: string]` gives true at `:`; `[k]` gives
    // false; `[]` and `[...` give true; `[readonly k` gives true.
    return look_ahead([&] {
      next();
      if (at(Tok::DotDotDot) || at(Tok::RBracket)) return true;
      if (at(Tok::Identifier) && is_modifier_keyword(tok_.keyword)) {
        next();
        if (at_identifier()) return true;
      } else if (!at_identifier()) {
        return false;
      } else {
        next();
      }
      if (at(Tok::Colon) || at(Tok::Comma)) return true;
      if (!at(Tok::Question)) return false;
      next();
      return at(Tok::Colon) || at(Tok::Comma) || at(Tok::RBracket);
    });
  }

  // `[key: K]: T` and the separator after it.
  void parse_index_signature() {
    expect(Tok::LBracket, "[");
    // Each parameter may carry modifiers, a rest, an optional marker and a type, all erased with
    // the signature.
    while (!at(Tok::RBracket)) {
      while (at(Tok::Identifier) && is_modifier_keyword(tok_.keyword) && is_identifier_token(peek())) next();
      eat(Tok::DotDotDot);
      expect_identifier();
      eat(Tok::Question);
      if (eat(Tok::Colon)) parse_type();
      if (!eat(Tok::Comma)) break;
    }
    expect(Tok::RBracket, "]");
    if (eat(Tok::Colon)) parse_type();
    parse_type_member_separator();
  }

  void parse_type_member_separator() {
    // A type member ends at `,`, or where a statement could end: `;`, `}`, end of input or a line
    // break.
    if (eat(Tok::Comma)) return;
    parse_semicolon();
  }

  void parse_property_name() {
    switch (tok_.kind) {
      case Tok::Identifier:
      case Tok::String:
      case Tok::Number:
      case Tok::BigInt:
      case Tok::PrivateName: next(); return;
      case Tok::LBracket:
        next();
        parse_assignment_allowing_in();
        expect(Tok::RBracket, "]");
        return;
      default: fail("expected a property name");
    }
  }

  void parse_interface() {
    next();  // interface
    expect_identifier();
    if (at(Tok::Less)) parse_type_parameters();
    if (eat(Kw::Extends)) {
      for (;;) {
        parse_type_reference();
        if (!eat(Tok::Comma)) break;
      }
    }
    parse_object_type_body();
  }

  void parse_type_alias() {
    next();  // type
    expect_identifier();
    if (at(Tok::Less)) parse_type_parameters();
    expect(Tok::Eq, "=");
    parse_type();
    parse_semicolon();
  }

  void parse_enum() {
    next();  // enum
    expect_identifier();
    expect(Tok::LBrace, "{");
    // Initializers belong to an enum that is erased or refused as a whole, so nothing inside is
    // refused on its own.
    ++suppress_unsupported_;
    while (!at(Tok::RBrace)) {
      parse_property_name();
      if (eat(Tok::Eq)) parse_assignment_allowing_in();
      if (!eat(Tok::Comma)) break;
    }
    --suppress_unsupported_;
    expect(Tok::RBrace, "}");
  }

  // `namespace A.B { ... }`, `module "name" { ... }`, `declare global { ... }`.
  Statement parse_module_declaration(std::uint32_t start, bool declared) {
    // Global, StringModule and a namespace without code are always erasable; NamedModule never is.
    enum class Form { Global, Namespace, NamedModule, StringModule } form;
    if (eat(Kw::Global)) {
      form = Form::Global;
    } else if (eat(Kw::Namespace)) {
      form = Form::Namespace;
      expect_identifier();
      while (eat(Tok::Dot)) expect_identifier();
    } else {
      next();  // module
      if (eat(Tok::String)) {
        form = Form::StringModule;
      } else {
        form = Form::NamedModule;
        expect_identifier();
        while (eat(Tok::Dot)) expect_identifier();
      }
    }
    bool holds_code = false;
    const bool saved_semicolon = semicolon_needed_;
    if (at(Tok::LBrace)) {
      // Unsupported code in the body is let through here; the namespace as a whole is judged
      // below.
      ++suppress_unsupported_;
      next();
      parse_statement_list(false, &holds_code);
      expect(Tok::RBrace, "}");
      --suppress_unsupported_;
    } else {
      parse_semicolon();
    }
    semicolon_needed_ = saved_semicolon;
    // Example: `namespace N { type T = 1 }` is erased; `namespace N { const x = 1 }` is refused;
    // with `declare` in front of it, it is erased; `module M {}` is refused; `module "m" {}` and
    // `global {}` are erased.
    const bool erasable =
        form == Form::Global || form == Form::StringModule || (form == Form::Namespace && (declared || !holds_code));
    if (erasable) {
      erase_statement(start, previous_end_);
      // An erased namespace passes on whether it held code; the other erased forms always count as
      // code for an enclosing namespace.
      return Statement{true, previous_end_, form == Form::Namespace ? holds_code : true};
    }
    unsupported(start, form == Form::NamedModule ? "a `module` declaration with a name cannot be erased"
                                                 : "a namespace that holds code cannot be erased");
    return Statement{false, previous_end_, true};
  }

  Statement parse_import_declaration(std::uint32_t start, bool exported) {
    next();  // import
    // `import "m"` runs the module for its effects and stays.
    if (at(Tok::String)) {
      next();
      parse_import_attributes();
      parse_semicolon();
      return js_statement();
    }
    bool type_only = false;
    // `type` after `import` is the type-only marker unless it is the default binding: `import type
    // from "m"` imports a binding named type, while `import type from from "m"` and `import type X
    // from "m"` are type-only.
    if (at(Kw::Type)) {
      const State state = save();
      next();
      const Token after_type = tok_;
      bool after_is_from_or_eq = false;
      if (after_type.is(Kw::From)) {
        const Token after_from = peek();
        after_is_from_or_eq = after_from.is(Kw::From) || after_from.is(Tok::Eq);
      }
      restore(state);
      if ((!after_type.is(Kw::From) || after_is_from_or_eq) &&
          (is_identifier_token(after_type) || after_type.is(Tok::Star) || after_type.is(Tok::LBrace))) {
        type_only = true;
        next();
      }
    }
    if (at(Kw::Defer) && peek().is(Tok::Star)) next();
    bool clause = false;
    // A default binding; `from` followed by a string is instead the clause keyword.
    if (at_identifier() && !(at(Kw::From) && peek().is(Tok::String))) {
      next();
      // `import x = require("m")` and `import x = A.B` need generated code and are refused;
      // whether it is exported decides if an enclosing namespace counts it as code.
      if (eat(Tok::Eq)) {
        if (at(Kw::Require) && peek().is(Tok::LParen)) {
          next();
          next();
          expect(Tok::String, "a module name");
          expect(Tok::RParen, ")");
        } else {
          parse_entity_name();
        }
        parse_semicolon();
        unsupported(start, "`import x = ...` cannot be erased");
        return Statement{false, previous_end_, exported};
      }
      clause = true;
      // Without a comma after the default binding, only `from` can follow.
      if (!eat(Tok::Comma)) goto from_clause;
    }
    if (eat(Tok::Star)) {
      if (!eat(Kw::As)) fail("expected `as`");
      expect_identifier();
      clause = true;
    } else if (at(Tok::LBrace)) {
      parse_specifiers();
      clause = true;
    }
  from_clause:
    if (!clause) fail("expected an import clause");
    if (!eat(Kw::From)) fail("expected `from`");
    expect(Tok::String, "a module name");
    parse_import_attributes();
    parse_semicolon();
    if (type_only) {
      erase_statement(start, previous_end_);
      return Statement{true, previous_end_, true};
    }
    return js_statement();
  }

  void parse_import_attributes() {
    if (!(at(Kw::With) || (at(Kw::Assert) && !tok_.newline_before))) return;
    next();
    expect(Tok::LBrace, "{");
    while (!at(Tok::RBrace)) {
      if (!at(Tok::Identifier) && !at(Tok::String)) fail("expected an attribute name");
      next();
      expect(Tok::Colon, ":");
      parse_assignment_allowing_in();
      if (!eat(Tok::Comma)) break;
    }
    expect(Tok::RBrace, "}");
  }

  // `{ a, type b, c as d }` of an import or export; `type` specifiers are erased with their comma.
  void parse_specifiers() {
    // Shared by imports and exports; used for both the `{ ... }` clause and `export { ... } from`.
    expect(Tok::LBrace, "{");
    while (!at(Tok::RBrace)) {
      const auto start = tok_.start;
      const bool type_only = parse_specifier();
      // Example: in `{ a, type B, c }` the text `type B,` becomes seven spaces; a last specifier
      // with no comma after it is erased alone, leaving a trailing comma that JavaScript accepts.
      if (type_only) erase(start, at(Tok::Comma) ? tok_.end : previous_end_);
      if (!eat(Tok::Comma)) break;
    }
    expect(Tok::RBrace, "}");
  }

  void expect_export_name() {
    if (!at(Tok::Identifier) && !at(Tok::String)) fail("expected a name");
    next();
  }

  bool parse_specifier() {
    // Returns whether the specifier is type-only; `{ type }` and `{ type as name }` name a value
    // called type, while `{ type as }` is a type-only specifier named as.
    const bool name_is_type = at(Kw::Type);
    expect_export_name();
    bool type_only = false;
    bool can_parse_as = true;
    if (name_is_type) {
      if (at(Kw::As)) {
        next();
        if (at(Kw::As)) {
          next();
          if (at(Tok::Identifier)) {
            type_only = true;  // { type as as name }
            next();
          }
          can_parse_as = false;  // { type as as }
        } else if (at(Tok::Identifier) || at(Tok::String)) {
          next();  // { type as name }
          can_parse_as = false;
        } else {
          type_only = true;  // { type as }
        }
      } else if (at(Tok::Identifier) || at(Tok::String)) {
        type_only = true;  // { type name ... }
        next();
      }
    }
    if (can_parse_as && eat(Kw::As)) expect_export_name();
    return type_only;
  }

  Statement parse_export_declaration(std::uint32_t start, bool type_only) {
    next();  // export
    if (type_only) next();
    // `export * from` and `export * as x from`; with `type_only` the whole statement is erased
    // below.
    if (eat(Tok::Star)) {
      if (eat(Kw::As)) expect_export_name();
      if (!eat(Kw::From)) fail("expected `from`");
      expect(Tok::String, "a module name");
      parse_import_attributes();
    } else {
      parse_specifiers();
      if (eat(Kw::From)) {
        expect(Tok::String, "a module name");
        parse_import_attributes();
      }
    }
    parse_semicolon();
    if (type_only) {
      erase_statement(start, previous_end_);
      return Statement{true, previous_end_, true};
    }
    return js_statement();
  }

  // ---- expressions ---------------------------------------------------------------------------

  Expr parse_expression() {
    Expr expression = parse_assignment(true);
    while (eat(Tok::Comma)) {
      parse_assignment(true);
      // A comma expression is neither a name nor assignable, so the result is reset.
      expression = Expr{};
    }
    return expression;
  }

  Expr parse_expression_allowing_in() {
    const bool saved = disallow_in_;
    disallow_in_ = false;
    Expr expression = parse_expression();
    disallow_in_ = saved;
    return expression;
  }

  Expr parse_assignment_allowing_in() {
    const bool saved = disallow_in_;
    disallow_in_ = false;
    Expr expression = parse_assignment(true);
    disallow_in_ = saved;
    return expression;
  }

  bool next_is_identifier_keyword_or_literal_on_same_line() {
    const Token after = peek();
    return !after.newline_before &&
           (after.is(Tok::Identifier) || after.is(Tok::Number) || after.is(Tok::BigInt) || after.is(Tok::String));
  }

  Expr parse_assignment(bool allow_return_type_in_arrow) {
    Nesting nesting(*this);
    FailureMemo memo(*this, memo_key(MemoKind::Assignment, allow_return_type_in_arrow));
    const auto start = tok_.start;
    // `yield` is an operator in a generator; outside one it is read as such only when a word or
    // literal follows on the same line, otherwise as an identifier.
    if (at(Kw::Yield) && (in_generator_ || next_is_identifier_keyword_or_literal_on_same_line())) {
      next();
      // With nothing after it on the same line, `yield` stands alone.
      if (!tok_.newline_before && (at(Tok::Star) || is_start_of_expression())) {
        eat(Tok::Star);
        parse_assignment(true);
      }
      semicolon_needed_ = true;
      return Expr{};
    }
    // Arrows are tried in tiers: kTrue parses directly and lets any fault stand; kUnknown parses
    // speculatively unless this offset already failed or the quick scan rules it out; kFalse reads
    // an ordinary expression.
    if (at(Tok::LParen) || at(Tok::Less) || at(Kw::Async)) {
      const int arrow = is_parenthesized_arrow();
      if (arrow == kTrue) {
        parse_parenthesized_arrow(true, true);
        return Expr{};
      }
      if (arrow == kUnknown && !not_arrow_.contains(start) && could_be_arrow_parameters()) {
        if (try_parse([&] { return parse_parenthesized_arrow(false, allow_return_type_in_arrow); })) return Expr{};
        // The failed offset is remembered so an outer speculation that rereads this text does not
        // try the arrow again.
        not_arrow_.insert(start);
      }
    }
    // `async x => ...` without parentheses.
    if (at(Kw::Async) && is_unparenthesized_async_arrow()) {
      next();
      next();
      next();  // =>
      parse_arrow_body(true, allow_return_type_in_arrow);
      return Expr{};
    }
    Expr left = parse_binary(0);
    // `x => ...` is known only after the name is read, so the binary parser reads `x` first.
    if (left.kind == Expr::Kind::Identifier && at(Tok::Arrow)) {
      next();
      parse_arrow_body(false, allow_return_type_in_arrow);
      return Expr{};
    }
    // The operator is rescanned with rescan_greater before assignment operators are checked, since
    // `>` is otherwise kept alone for type arguments to close on.
    if (at(Tok::Greater)) tok_ = scanner_.rescan_greater(tok_);
    if (left.left_hand_side && is_assignment_operator(tok_.kind)) {
      next();
      parse_assignment(allow_return_type_in_arrow);
      semicolon_needed_ = true;
      return Expr{};
    }
    if (eat(Tok::Question)) {
      const bool saved = disallow_in_;
      disallow_in_ = false;
      // Between `?` and `:` the `in` operator is allowed again, and a return type on an arrow is
      // not, since its `:` could be the conditional's.
      parse_assignment(false);
      disallow_in_ = saved;
      expect(Tok::Colon, ":");
      parse_assignment(allow_return_type_in_arrow);
      semicolon_needed_ = true;
      return Expr{};
    }
    semicolon_needed_ = true;
    return left;
  }

  // Answers of is_parenthesized_arrow.
  static constexpr int kFalse = 0;
  static constexpr int kTrue = 1;
  static constexpr int kUnknown = 2;

  // Whether `(`, `<` or `async` starts an arrow function: yes, no, or only trying will tell.
  int is_parenthesized_arrow() {
    // Always restores, so the caller decides from the current token again.
    const State state = save();
    int result = kFalse;
    try {
      result = is_parenthesized_arrow_worker();
    } catch (const SyntaxFault&) {
      result = kFalse;
    }
    restore(state);
    return result;
  }

  // Example: `() =>` gives kTrue, `(a: T)` kTrue, `(...a` kTrue, `(a, b)` kUnknown, `([x])`
  // kUnknown, `<T>(x)` kUnknown, and `(a + b)` kFalse.
  int is_parenthesized_arrow_worker() {
    if (at(Kw::Async)) {
      next();
      if (tok_.newline_before) return kFalse;
      if (!at(Tok::LParen) && !at(Tok::Less)) return kFalse;
    }
    const bool paren = at(Tok::LParen);
    next();
    if (paren) {
      if (at(Tok::RParen)) {
        next();
        return at(Tok::Arrow) || at(Tok::Colon) || at(Tok::LBrace) ? kTrue : kFalse;
      }
      if (at(Tok::LBracket) || at(Tok::LBrace)) return kUnknown;
      if (at(Tok::DotDotDot)) return kTrue;
      // `(readonly x` can only begin a parameter with a modifier, unless the word after the
      // modifier is `as`, which makes an assertion.
      if (at(Tok::Identifier) && is_modifier_keyword(tok_.keyword) && !at(Kw::Async) && is_identifier_token(peek())) {
        next();
        return at(Kw::As) ? kFalse : kTrue;
      }
      if (!at_identifier() && !at(Kw::This)) return kFalse;
      next();
      switch (tok_.kind) {
        case Tok::Colon: return kTrue;
        // `(a?:`, `(a?,`, `(a?=` and `(a?)` are optional parameters; `(a ? b : c)` is a
        // conditional.
        case Tok::Question:
          next();
          return at(Tok::Colon) || at(Tok::Comma) || at(Tok::Eq) || at(Tok::RParen) ? kTrue : kFalse;
        case Tok::Comma:
        case Tok::Eq:
        case Tok::RParen: return kUnknown;
        default: return kFalse;
      }
    }
    if (!at_identifier() && !at(Kw::Const)) return kFalse;
    return kUnknown;
  }

  // `async x =>` with `x` and `=>` each on the same line as the token before.
  bool is_unparenthesized_async_arrow() {
    return look_ahead([&] {
      next();
      if (tok_.newline_before || !at_identifier()) return false;
      next();
      return at(Tok::Arrow) && !tok_.newline_before;
    });
  }

  // An arrow function from its `async`, `<` or `(`. Without `allow_ambiguity` it gives up
  // (returns false) on text that could be something else.
  bool parse_parenthesized_arrow(bool allow_ambiguity, bool allow_return_type_in_arrow) {
    // Also reached for `<T>(x) => x` and `async (x) => x`; parse_type_parameters_before_parameters
    // erases any type parameters.
    const bool is_async = eat(Kw::Async);
    parse_type_parameters_before_parameters();
    if (!at(Tok::LParen)) {
      if (!allow_ambiguity) return false;
      fail("expected `(`");
    }
    next();
    const auto list_end = parse_parameter_list();
    const auto close_paren = tok_.start;
    if (!at(Tok::RParen)) {
      if (!allow_ambiguity) return false;
      fail("expected `)`");
    }
    next();
    const bool has_return_type = at(Tok::Colon);
    std::uint32_t colon = 0;
    std::uint32_t type_end = 0;
    if (has_return_type) {
      colon = tok_.start;
      next();
      parse_return_type();
      type_end = previous_end_;
    }
    // While speculating, parameters not followed by `=>` or `{` give up, so try_parse restores and
    // the text is read as an expression.
    if (!allow_ambiguity && !at(Tok::Arrow) && !at(Tok::LBrace)) return false;
    if (!at(Tok::Arrow)) fail("expected `=>`");
    if (has_return_type) {
      // Example: `(a):` then a line break then `T => a` becomes `(a  `, the line break, and `) =>
      // a`: the `)` and `:` turn to spaces and the last character of `T` becomes `)`.
      if (spans_lines(list_end, type_end)) {
        // A line break before `=>` is not allowed: the `)` moves to the end of the erased type.
        erase(close_paren, type_end, 0, ')');
      } else {
        erase(colon, type_end);
      }
    }
    next();
    parse_arrow_body(is_async, allow_return_type_in_arrow);
    // Inside the middle of a conditional, an arrow with a return type counts only if a `:` follows
    // its body, leaving one for the conditional; otherwise the speculation is undone.
    if (!allow_return_type_in_arrow && has_return_type && !at(Tok::Colon)) return false;
    semicolon_needed_ = true;
    return true;
  }

  void parse_arrow_body(bool is_async, bool allow_return_type_in_arrow) {
    if (at(Tok::LBrace)) {
      parse_function_body(is_async, false);
      semicolon_needed_ = true;
      return;
    }
    // An expression body takes the arrow's async context and is never a generator.
    const bool saved_async = in_async_;
    const bool saved_generator = in_generator_;
    in_async_ = is_async;
    in_generator_ = false;
    parse_assignment(allow_return_type_in_arrow);
    in_async_ = saved_async;
    in_generator_ = saved_generator;
  }

  // Binding power of the binary operator at the current token, 0 when it is none.
  int binary_precedence() const {
    // `as` and `satisfies` bind like relational operators at 11; `in` drops to 0 while
    // disallow_in_ is set in a for head.
    switch (tok_.kind) {
      case Tok::QuestionQuestion: return 4;
      case Tok::BarBar: return 5;
      case Tok::AmpAmp: return 6;
      case Tok::Bar: return 7;
      case Tok::Caret: return 8;
      case Tok::Amp: return 9;
      case Tok::EqEq:
      case Tok::NotEq:
      case Tok::EqEqEq:
      case Tok::NotEqEq: return 10;
      case Tok::Less:
      case Tok::Greater:
      case Tok::LessEq:
      case Tok::GreaterEq: return 11;
      case Tok::LessLess:
      case Tok::GreaterGreater:
      case Tok::GreaterGreaterGreater: return 12;
      case Tok::Plus:
      case Tok::Minus: return 13;
      case Tok::Star:
      case Tok::Slash:
      case Tok::Percent: return 14;
      case Tok::StarStar: return 15;
      case Tok::Identifier:
        switch (tok_.keyword) {
          case Kw::Instanceof:
          case Kw::As:
          case Kw::Satisfies: return 11;
          case Kw::In: return disallow_in_ ? 0 : 11;
          default: return 0;
        }
      default: return 0;
    }
  }

  // The precedence of the token that follows an `as` or `satisfies`, as read without rescanning.
  int precedence_after_assertion() const {
    // A following `as` or `satisfies` gives 0, so a chain of assertions is never compared against
    // itself; `in` counts even in a for head.
    if (at(Kw::As) || at(Kw::Satisfies)) return 0;
    if (at(Kw::In)) return 11;
    return binary_precedence();
  }

  Expr parse_binary(int minimum) {
    Nesting nesting(*this);
    Expr left = parse_unary();
    for (;;) {
      if (at(Tok::Greater)) tok_ = scanner_.rescan_greater(tok_);
      const int precedence = binary_precedence();
      if (precedence == 0) break;
      // `**` is right-associative, so it takes an operand at equal precedence, the others only
      // above. Example: at minimum 15, `a ** b ** c` takes the second `**`; at minimum 13, `a + b
      // + c` stops at the second `+` for the outer loop.
      const bool consume = at(Tok::StarStar) ? precedence >= minimum : precedence > minimum;
      if (!consume) break;
      if (at(Kw::As) || at(Kw::Satisfies)) {
        // `as` after a line break is not an assertion; the statement ends before it.
        if (tok_.newline_before) break;
        // The erasure runs from the end of the asserted expression through the type; its index and
        // end are kept so finish_list_item can put a ';' first if it ends the statement.
        const auto expression_end = previous_end_;
        next();
        parse_type();
        erase(expression_end, previous_end_);
        assertion_index_ = erasures_.size() - 1;
        assertion_end_ = previous_end_;
        Expr assertion;
        assertion.kind = Expr::Kind::Assertion;
        assertion.start = left.start;
        if (left.kind == Expr::Kind::Binary || left.kind == Expr::Kind::Assertion) {
          assertion.precedence = left.precedence;
          assertion.op = left.op;
        }
        // Erasing the assertion removes the grouping it forced on its left operand. Example: `a +
        // b as T * c` groups as `(a + b) * c`, but erased it reads `a + b * c`, so it is refused;
        // `a * b as T + c` keeps its grouping and is allowed.
        const int following = precedence_after_assertion();
        if (assertion.precedence != 0 && following != 0 &&
            (following > assertion.precedence ||
             (following == assertion.precedence && (assertion.op == Tok::StarStar || at(Tok::StarStar))))) {
          unsupported(left.start,
                      "erasing this type assertion would change how the operators around it group; "
                      "add parentheses");
        }
        left = assertion;
        continue;
      }
      const Tok op = tok_.kind;
      next();
      const Expr right = parse_binary(precedence);
      if (is_nullish_or_logical(op)) {
        if ((right.kind == Expr::Kind::Binary && mixes_nullish_and_logical(op, right.op) && right.left_is_assertion) ||
            (left.kind == Expr::Kind::Binary && mixes_nullish_and_logical(op, left.op) && left.right_is_assertion)) {
          unsupported(left.start,
                      "erasing a type assertion here would mix `??` with `&&` or `||` without "
                      "parentheses; add parentheses");
        }
      }
      Expr binary;
      binary.kind = Expr::Kind::Binary;
      binary.start = left.start;
      binary.precedence = precedence;
      binary.op = op;
      binary.left_is_assertion = left.kind == Expr::Kind::Assertion;
      binary.right_is_assertion = right.kind == Expr::Kind::Assertion;
      left = binary;
    }
    return left;
  }

  Expr parse_unary() {
    Nesting nesting(*this);
    const auto start = tok_.start;
    switch (tok_.kind) {
      case Tok::Plus:
      case Tok::Minus:
      case Tok::Tilde:
      case Tok::Bang:
        next();
        parse_unary();
        // Unary results are not assignable and not names.
        return Expr{Expr::Kind::Other, false, start};
      case Tok::PlusPlus:
      case Tok::MinusMinus:
        next();
        parse_left_hand_side();
        return Expr{Expr::Kind::Other, false, start};
      case Tok::Less: {
        // `<T>value`: the old form of `value as T`.
        next();
        parse_type();
        expect(Tok::Greater, ">");
        parse_unary();
        unsupported(start, "a type assertion written `<T>value` cannot be erased; write `value as T`");
        return Expr{Expr::Kind::Other, false, start};
      }
      case Tok::Identifier:
        switch (tok_.keyword) {
          case Kw::Delete:
          case Kw::Typeof:
          case Kw::Void:
            next();
            parse_unary();
            return Expr{Expr::Kind::Other, false, start};
          case Kw::Await:
            // `await` is an operator in async code and at module top level, where in_async_ starts
            // true; elsewhere it is one only before a word or literal on the same line.
            if (in_async_ || next_is_identifier_keyword_or_literal_on_same_line()) {
              next();
              parse_unary();
              return Expr{Expr::Kind::Other, false, start};
            }
            break;
          default: break;
        }
        break;
      default: break;
    }
    Expr expression = parse_left_hand_side();
    // Postfix `++` and `--` must stay on the operand's line; after a line break they begin the
    // next statement.
    if ((at(Tok::PlusPlus) || at(Tok::MinusMinus)) && !tok_.newline_before) {
      next();
      return Expr{Expr::Kind::Other, false, start};
    }
    return expression;
  }

  Expr parse_left_hand_side() {
    const auto start = tok_.start;
    Expr expression{Expr::Kind::Other, true, start};
    // `import(...)`, `import<...>` and `import.meta` are the only forms of `import` in an
    // expression.
    if (at(Kw::Import)) {
      const Token after = peek();
      if (after.is(Tok::LParen) || after.is(Tok::Less)) {
        next();
      } else if (after.is(Tok::Dot)) {
        next();
        next();
        if (!at(Tok::Identifier)) fail("expected `meta`");
        next();
      } else {
        fail("unexpected `import`");
      }
    } else if (at(Kw::Super)) {
      next();
    } else {
      expression = parse_member_rest(parse_primary(), true);
    }
    return parse_call_rest(expression);
  }

  Expr parse_primary() {
    Nesting nesting(*this);
    const auto start = tok_.start;
    Expr expression{Expr::Kind::Other, true, start};
    switch (tok_.kind) {
      case Tok::Number:
      case Tok::BigInt:
      case Tok::String:
      case Tok::NoSubstitutionTemplate:
      case Tok::PrivateName: next(); break;
      case Tok::TemplateHead: parse_template_rest(); break;
      case Tok::Slash:
      case Tok::SlashEq:
        // A `/` where an operand is expected starts a regular expression, so the token is
        // rescanned as one.
        tok_ = scanning([&] { return scanner_.rescan_as_regex(tok_); });
        next();
        break;
      case Tok::LParen:
        next();
        parse_expression_allowing_in();
        expect(Tok::RParen, ")");
        break;
      case Tok::LBracket: parse_array_literal(); break;
      case Tok::LBrace: parse_object_literal(); break;
      case Tok::At: decorator();
      case Tok::Identifier:
        switch (tok_.keyword) {
          case Kw::This:
          case Kw::Null:
          case Kw::True:
          case Kw::False:
          case Kw::Super: next(); break;
          case Kw::Function: parse_function_expression(false); break;
          case Kw::Class: parse_class({}, /*expression=*/true); break;
          case Kw::New: parse_new(); break;
          case Kw::Async:
            // `async function` on one line is a function expression; otherwise `async` is an
            // ordinary name, which may still begin `async => x`.
            if (const Token after = peek(); after.is(Kw::Function) && !after.newline_before) {
              next();
              parse_function_expression(true);
              break;
            }
            next();
            expression.kind = Expr::Kind::Identifier;
            break;
          default:
            // A reserved word cannot be a name, so a bare one here is an error.
            if (is_reserved_word(tok_.keyword)) fail_unexpected();
            next();
            expression.kind = Expr::Kind::Identifier;
            break;
        }
        break;
      default:
        if (at(Tok::EndOfFile)) fail("unexpected end of input");
        fail("expected an expression");
    }
    semicolon_needed_ = true;
    return expression;
  }

  void parse_function_expression(bool is_async) {
    next();  // function
    const bool generator = eat(Tok::Star);
    // A function expression may be named `yield` or `await`, unlike a declaration checked with
    // expect_identifier.
    if (at_identifier() || at(Kw::Yield) || at(Kw::Await)) next();
    parse_signature_and_body(is_async, generator, /*body_optional=*/false);
  }

  void parse_new() {
    next();  // new
    if (eat(Tok::Dot)) {
      if (!at(Tok::Identifier)) fail("expected `target`");
      next();
      return;
    }
    // `new X` takes member access but no call chain of its own; its argument list is optional.
    if (at(Kw::Import)) fail("`new import(...)` is not allowed");
    parse_member_rest(parse_primary(), false);
    if (at(Tok::QuestionDot)) fail("an optional chain cannot follow `new`");
    if (at(Tok::LParen)) parse_arguments();
  }

  bool at_template() const { return at(Tok::NoSubstitutionTemplate) || at(Tok::TemplateHead); }

  void parse_template() {
    if (at(Tok::NoSubstitutionTemplate)) {
      next();
    } else {
      parse_template_rest();
    }
  }

  // From a template head to its tail, substitutions included.
  void parse_template_rest() {
    next();
    for (;;) {
      parse_expression_allowing_in();
      if (!at(Tok::RBrace)) fail("expected `}` to close the template substitution");
      // The `}` that closes a substitution is rescanned as the template's middle or tail.
      tok_ = scanning([&] { return scanner_.rescan_as_template_continuation(tok_); });
      const bool tail = at(Tok::TemplateTail);
      next();
      if (tail) return;
    }
  }

  Expr parse_member_rest(Expr expression, bool allow_optional_chain) {
    bool extended = false;
    bool instantiated = false;  // the last thing read was type arguments
    for (;;) {
      if (instantiated && (at(Tok::Dot) || at(Tok::QuestionDot))) {
        fail("an instantiation expression cannot be followed by a property access");
      }
      instantiated = false;
      // `?.` followed by `(` or `<` is left for parse_call_rest to read as a call.
      if (allow_optional_chain && at(Tok::QuestionDot)) {
        const Token after = peek();
        if (after.is(Tok::Identifier) || after.is(Tok::PrivateName) || after.is(Tok::LBracket) ||
            after.is(Tok::NoSubstitutionTemplate) || after.is(Tok::TemplateHead)) {
          next();
          if (eat(Tok::LBracket)) {
            parse_expression_allowing_in();
            expect(Tok::RBracket, "]");
          } else if (at_template()) {
            parse_template();
          } else {
            next();
          }
          extended = true;
          continue;
        }
      }
      if (eat(Tok::Dot)) {
        if (!at(Tok::Identifier) && !at(Tok::PrivateName)) fail("expected a property name");
        next();
        extended = true;
        continue;
      }
      if (eat(Tok::LBracket)) {
        parse_expression_allowing_in();
        expect(Tok::RBracket, "]");
        extended = true;
        continue;
      }
      if (at_template()) {
        parse_template();
        extended = true;
        continue;
      }
      // A `!` on the same line after an operand is a non-null assertion and is erased; after a
      // line break it begins a new expression.
      if (at(Tok::Bang) && !tok_.newline_before) {
        erase(tok_.start, tok_.end);
        next();
        extended = true;
        continue;
      }
      // `<<` is tried too, for type arguments that open with a function type's `<`.
      if ((at(Tok::Less) || at(Tok::LessLess)) && try_type_arguments_in_expression()) {
        extended = true;
        instantiated = true;
        continue;
      }
      break;
    }
    if (extended) expression = Expr{Expr::Kind::Other, true, expression.start};
    return expression;
  }

  bool try_type_arguments_in_expression() {
    if (!could_be_type_arguments()) return false;
    const auto less = tok_.start;
    if (!try_parse([&] { return parse_type_arguments_in_expression(); })) return false;
    erase(less, previous_end_);
    return true;
  }

  bool parse_type_arguments_in_expression() {
    // A leading `<<` is split so the first `<` opens the list.
    if (at(Tok::LessLess)) tok_ = scanner_.rescan_as_less(tok_);
    if (!at(Tok::Less)) return false;
    next();
    while (!at(Tok::Greater)) {
      parse_type();
      if (!eat(Tok::Comma)) break;
    }
    if (!at(Tok::Greater)) return false;
    // `>` directly followed by `>` or `=` is part of a shift or `>=` and does not close the list;
    // example: `a < b >= c` is a comparison.
    if (tok_.end < source_.size() && (source_[tok_.end] == '>' || source_[tok_.end] == '=')) return false;
    next();
    return can_follow_type_arguments_in_expression();
  }

  bool can_follow_type_arguments_in_expression() {
    // Example: `f<T>(x)` and `` f<T>`s` `` keep the type arguments; `a < b > c` is a comparison
    // because `c` starts an expression on the same line; `f<T>;` is an instantiation.
    switch (tok_.kind) {
      case Tok::LParen:
      case Tok::NoSubstitutionTemplate:
      case Tok::TemplateHead: return true;
      case Tok::Less:
      case Tok::Greater:
      case Tok::Plus:
      case Tok::Minus: return false;
      default: return tok_.newline_before || binary_precedence() > 0 || !is_start_of_expression();
    }
  }

  bool is_start_of_expression() {
    switch (tok_.kind) {
      case Tok::Number:
      case Tok::BigInt:
      case Tok::String:
      case Tok::NoSubstitutionTemplate:
      case Tok::TemplateHead:
      case Tok::LParen:
      case Tok::LBracket:
      case Tok::LBrace:
      case Tok::Slash:
      case Tok::SlashEq:
      case Tok::Plus:
      case Tok::Minus:
      case Tok::Tilde:
      case Tok::Bang:
      case Tok::PlusPlus:
      case Tok::MinusMinus:
      case Tok::Less:
      case Tok::PrivateName:
      case Tok::At: return true;
      case Tok::Identifier:
        switch (tok_.keyword) {
          case Kw::This:
          case Kw::Super:
          case Kw::Null:
          case Kw::True:
          case Kw::False:
          case Kw::Function:
          case Kw::Class:
          case Kw::New:
          case Kw::Delete:
          case Kw::Typeof:
          case Kw::Void: return true;
          case Kw::Import: {
            const Token after = peek();
            return after.is(Tok::LParen) || after.is(Tok::Less) || after.is(Tok::Dot);
          }
          // Any word that is not reserved can start an expression, and so can a keyword operator.
          default: return binary_precedence() > 0 || !is_reserved_word(tok_.keyword);
        }
      default: return binary_precedence() > 0;
    }
  }

  Expr parse_call_rest(Expr expression) {
    for (;;) {
      expression = parse_member_rest(expression, true);
      bool type_arguments = false;
      bool optional = false;
      // After `?.`, type arguments or a template can follow before the call.
      if (at(Tok::QuestionDot)) {
        optional = true;
        next();
        if ((at(Tok::Less) || at(Tok::LessLess)) && try_type_arguments_in_expression()) type_arguments = true;
        if (at_template()) {
          parse_template();
          expression = Expr{Expr::Kind::Other, true, expression.start};
          continue;
        }
      }
      if (type_arguments || at(Tok::LParen)) {
        parse_arguments();
        expression = Expr{Expr::Kind::Other, true, expression.start};
        continue;
      }
      // `?.` read here must be followed by a call, since property access after it is taken in
      // parse_member_rest.
      if (optional) fail("expected a property name or arguments after `?.`");
      break;
    }
    return expression;
  }

  void parse_arguments() {
    expect(Tok::LParen, "(");
    // Arguments are a new context where `in` is an operator again.
    const bool saved = disallow_in_;
    disallow_in_ = false;
    while (!at(Tok::RParen)) {
      eat(Tok::DotDotDot);
      parse_assignment(true);
      if (!eat(Tok::Comma)) break;
    }
    disallow_in_ = saved;
    expect(Tok::RParen, ")");
  }

  void parse_array_literal() {
    next();  // [
    const bool saved = disallow_in_;
    disallow_in_ = false;
    while (!at(Tok::RBracket)) {
      if (eat(Tok::Comma)) continue;
      eat(Tok::DotDotDot);
      parse_assignment(true);
      if (!eat(Tok::Comma)) break;
    }
    disallow_in_ = saved;
    expect(Tok::RBracket, "]");
  }

  void parse_object_literal() {
    next();  // {
    const bool saved = disallow_in_;
    disallow_in_ = false;
    while (!at(Tok::RBrace)) {
      if (eat(Tok::DotDotDot)) {
        parse_assignment(true);
      } else {
        if (at(Tok::At)) decorator();
        bool is_async = false;
        // `async` is a modifier only if a name follows on the same line; `{ async: 1 }` and `{
        // async() {} }` use it as the property name.
        if (at(Kw::Async)) {
          const Token after = peek();
          if (!after.newline_before && can_follow_modifier(after)) {
            is_async = true;
            next();
          }
        }
        const bool generator = eat(Tok::Star);
        if ((at(Kw::Get) || at(Kw::Set)) && next_can_follow_get_or_set()) next();
        const bool identifier = at_identifier() || at(Kw::Yield) || at(Kw::Await);
        parse_property_name();
        if (at(Tok::Question) && !peek().is(Tok::Colon)) {
          // `{ a? }` is not valid in an object literal.
          fail("unexpected `?`");
        }
        if (at(Tok::LParen) || at(Tok::Less)) {
          parse_signature_and_body(is_async, generator, /*body_optional=*/false);
        } else if (eat(Tok::Colon)) {
          parse_assignment(true);
        } else if (identifier && eat(Tok::Eq)) {
          parse_assignment(true);
        } else if (!identifier) {
          fail("expected `:`");
        }
      }
      if (!eat(Tok::Comma)) break;
    }
    disallow_in_ = saved;
    expect(Tok::RBrace, "}");
  }

  // ---- quick checks before speculating -------------------------------------------------------
  // A failed speculative parse costs an exception. These scans over raw tokens rule out, cheaply,
  // the common text that cannot be what a speculation looks for. They answer "maybe" whenever
  // they cannot be sure, so they never change the result, only how fast it comes.

  static constexpr int kQuickCheckTokens = 512;

  // From `(` (after any `async`): the `)` that closes it must be followed by `=>` or `:`.
  bool could_be_arrow_parameters() const {
    // Only a `(` can be checked this way; at `<` or `async` the answer is maybe.
    if (!at(Tok::LParen)) return true;
    // Scans ahead on a copy of scanner_, leaving the parser's own position where it is.
    Scanner scanner = scanner_;
    try {
      int depth = 1;
      for (int i = 0; i < kQuickCheckTokens; ++i) {
        const Token token = scanner.scan();
        switch (token.kind) {
          case Tok::LParen:
          case Tok::LBracket:
          case Tok::LBrace: ++depth; break;
          case Tok::RParen:
          case Tok::RBracket:
          case Tok::RBrace:
            // Example: `(a, b) => a` closes with `=>` after it, so maybe; `(a + b) * c` closes
            // with `*` after it, so no; `(a]` closes with `]`, so no.
            if (--depth == 0) {
              if (!token.is(Tok::RParen)) return false;
              const Token after = scanner.scan();
              return after.is(Tok::Arrow) || after.is(Tok::Colon);
            }
            break;
          case Tok::TemplateHead:
          case Tok::Slash:
          case Tok::SlashEq: return true;  // templates and regular expressions need the parser
          case Tok::EndOfFile: return false;
          default: break;
        }
      }
    } catch (const SyntaxFault&) {
    }
    // Running out of tokens, or a scanner fault, answers maybe.
    return true;
  }

  // From `<` in an expression: type arguments close with `>` before anything that no type can
  // hold.
  bool could_be_type_arguments() const {
    Scanner scanner = scanner_;
    // `<<` opens two angles at once.
    int angles = at(Tok::LessLess) ? 2 : 1;
    int brackets = 0;
    try {
      for (int i = 0; i < kQuickCheckTokens; ++i) {
        const Token token = scanner.scan();
        switch (token.kind) {
          case Tok::Less: ++angles; break;
          case Tok::LessLess: angles += 2; break;
          case Tok::Greater:
            // Example: `f<T>(x)` reaches its `>` with no brackets open, so maybe; `a < b; c > d`
            // meets `;` at depth 0, so no; `a < (b) && c` meets `&&`, so no.
            if (--angles == 0) return brackets == 0;
            break;
          case Tok::LParen:
          case Tok::LBracket:
          case Tok::LBrace: ++brackets; break;
          case Tok::RParen:
          case Tok::RBracket:
          case Tok::RBrace:
            // A closer with no matching opener means the `<` sits inside brackets that close
            // first.
            if (--brackets < 0) return false;
            break;
          case Tok::Semicolon:
            if (brackets == 0) return false;
            break;
          case Tok::TemplateHead: return true;
          case Tok::EndOfFile:
          case Tok::Slash:
          case Tok::SlashEq:
          case Tok::Percent:
          case Tok::StarStar:
          case Tok::Tilde:
          case Tok::AmpAmp:
          case Tok::BarBar:
          case Tok::QuestionQuestion:
          case Tok::PlusPlus:
          case Tok::MinusMinus:
          case Tok::EqEq:
          case Tok::NotEq:
          case Tok::EqEqEq:
          case Tok::NotEqEq:
          case Tok::LessEq:
          case Tok::At:
          case Tok::PlusEq:
          case Tok::MinusEq:
          case Tok::StarEq:
          case Tok::StarStarEq:
          case Tok::PercentEq:
          case Tok::LessLessEq:
          case Tok::AmpEq:
          case Tok::BarEq:
          case Tok::CaretEq:
          case Tok::AmpAmpEq:
          case Tok::BarBarEq:
          // Operators and tokens that no type can hold rule type arguments out.
          case Tok::QuestionQuestionEq: return false;
          default: break;
        }
      }
    } catch (const SyntaxFault&) {
    }
    return true;
  }

  // ---- types ---------------------------------------------------------------------------------
  // Types are erased whole, so parsing them only has to find exactly where they end.

  void parse_type() {
    // Types can nest without bound, so each one is counted against kMaxNesting.
    Nesting nesting(*this);
    // The key carries disallow_conditional_types_, so the same text read with and without
    // conditional types is remembered separately.
    FailureMemo memo(*this, memo_key(MemoKind::Type, false));
    if (is_start_of_function_type()) {
      parse_function_type();
      return;
    }
    parse_union_type();
    // The conditional's `extends` must be on the same line as the checked type.
    if (!disallow_conditional_types_ && !tok_.newline_before && at(Kw::Extends)) {
      next();
      // The extends type is read with conditional types off so its own `extends` cannot take the
      // `?` that belongs to this conditional.
      with_conditional_types(false, [&] { parse_type(); });
      expect(Tok::Question, "?");
      with_conditional_types(true, [&] { parse_type(); });
      expect(Tok::Colon, ":");
      with_conditional_types(true, [&] { parse_type(); });
    }
  }

  template <typename F>
  void with_conditional_types(bool allowed, F&& parse) {
    const bool saved = disallow_conditional_types_;
    disallow_conditional_types_ = !allowed;
    parse();
    disallow_conditional_types_ = saved;
  }

  bool is_start_of_function_type() {
    // `<` and `new` always start a function or constructor type; `(` does only when the look ahead
    // sees a parameter rather than a parenthesized type.
    if (at(Tok::Less) || at(Kw::New)) return true;
    if (at(Kw::Abstract)) return peek().is(Kw::New);
    if (at(Tok::LParen)) return look_ahead([&] { return is_unambiguously_start_of_function_type(); });
    return false;
  }

  bool is_unambiguously_start_of_function_type() {
    // Example: `() => T`, `(...a) => T`, `(a: T) => U` and `(a) => U` are function types; `(A |
    // B)` and `(A)[]` are parenthesized types.
    next();  // (
    if (at(Tok::RParen) || at(Tok::DotDotDot)) return true;
    if (skip_parameter_start()) {
      if (at(Tok::Colon) || at(Tok::Comma) || at(Tok::Question) || at(Tok::Eq)) return true;
      if (eat(Tok::RParen) && at(Tok::Arrow)) return true;
    }
    return false;
  }

  bool skip_parameter_start() {
    while (at(Tok::Identifier) && is_modifier_keyword(tok_.keyword)) {
      const Token after = peek();
      if (after.newline_before || !can_follow_modifier(after)) break;
      next();
    }
    if (at_identifier() || at(Kw::This)) {
      next();
      return true;
    }
    if (at(Tok::LBracket) || at(Tok::LBrace)) {
      parse_binding_target();
      return true;
    }
    return false;
  }

  void parse_function_type() {
    eat(Kw::Abstract);
    eat(Kw::New);
    if (at(Tok::Less)) parse_type_parameters();
    expect(Tok::LParen, "(");
    parse_parameter_list();
    expect(Tok::RParen, ")");
    expect(Tok::Arrow, "=>");
    parse_return_type();
  }

  void parse_union_type() {
    // A leading `|`, as in `| A | B`, is allowed.
    const bool leading = eat(Tok::Bar);
    parse_intersection_type(leading);
    while (eat(Tok::Bar)) parse_intersection_type(true);
  }

  void parse_intersection_type(bool after_operator) {
    const bool leading = eat(Tok::Amp);
    // Directly after `|` or `&` a function type is read whole, as in `A | () => B`; at the very
    // start parse_type has already checked for one.
    parse_constituent_type(after_operator || leading);
    while (eat(Tok::Amp)) parse_constituent_type(true);
  }

  void parse_constituent_type(bool allow_function_type) {
    if (allow_function_type && is_start_of_function_type()) {
      parse_function_type();
      return;
    }
    parse_type_operator();
  }

  void parse_type_operator() {
    Nesting nesting(*this);
    // `keyof`, `unique` and `readonly` apply to the type operator that follows.
    if (at(Kw::Keyof) || at(Kw::Unique) || at(Kw::Readonly)) {
      next();
      parse_type_operator();
      return;
    }
    if (at(Kw::Infer)) {
      next();
      expect_identifier();
      // `infer U extends C`: the constraint is kept if the outer type forbids conditionals or no
      // `?` follows; otherwise `extends` starts a conditional and the speculation is undone.
      // Example: in `T extends [infer U extends string] ? A : B` the constraint stays, since `]`
      // follows it.
      if (at(Kw::Extends)) {
        const bool outer_disallows = disallow_conditional_types_;
        try_parse([&] {
          next();
          with_conditional_types(false, [&] { parse_type(); });
          return outer_disallows || !at(Tok::Question);
        });
      }
      return;
    }
    // The parts of a postfix type may be conditional again, because brackets and parentheses bound
    // them.
    with_conditional_types(true, [&] { parse_postfix_type(); });
  }

  void parse_postfix_type() {
    parse_non_array_type();
    // Postfix `?` and `[]` bind only on the same line.
    while (!tok_.newline_before) {
      // A `?` followed by something that can start a type is a conditional's `?` and ends this
      // type; otherwise it is a postfix `?`, as in the tuple element `[string?]`.
      if (at(Tok::Question)) {
        if (look_ahead([&] {
              next();
              return is_start_of_type();
            })) {
          break;
        }
        next();
        continue;
      }
      // `T[]` is an array type; `T[K]` an indexed access.
      if (eat(Tok::LBracket)) {
        if (!eat(Tok::RBracket)) {
          parse_type();
          expect(Tok::RBracket, "]");
        }
        continue;
      }
      break;
    }
  }

  bool is_start_of_type() {
    switch (tok_.kind) {
      case Tok::LBrace:
      case Tok::LBracket:
      case Tok::Less:
      case Tok::Bar:
      case Tok::Amp:
      case Tok::String:
      case Tok::Number:
      case Tok::BigInt:
      case Tok::Star:
      case Tok::Question:
      case Tok::Bang:
      case Tok::DotDotDot:
      case Tok::NoSubstitutionTemplate:
      case Tok::TemplateHead: return true;
      case Tok::Minus: {
        // `-` starts a type only as the sign of a numeric literal type.
        const Token after = peek();
        return after.is(Tok::Number) || after.is(Tok::BigInt);
      }
      case Tok::LParen:
        return look_ahead([&] {
          next();
          return at(Tok::RParen) || at(Tok::DotDotDot) || at(Tok::LBrace) || at(Tok::LBracket) || at(Tok::At) ||
                 at(Tok::Identifier) || is_start_of_type();
        });
      case Tok::Identifier:
        switch (tok_.keyword) {
          case Kw::Void:
          case Kw::Null:
          case Kw::This:
          case Kw::Typeof:
          case Kw::New:
          case Kw::True:
          case Kw::False:
          case Kw::Import:
          case Kw::Function: return true;
          default: return !is_reserved_word(tok_.keyword);
        }
      default: return false;
    }
  }

  void parse_non_array_type() {
    switch (tok_.kind) {
      case Tok::String:
      case Tok::Number:
      case Tok::BigInt:
      case Tok::NoSubstitutionTemplate: next(); return;
      case Tok::TemplateHead: parse_template_literal_type(); return;
      case Tok::Minus:
        next();
        if (!at(Tok::Number) && !at(Tok::BigInt)) fail("expected a number");
        next();
        return;
      case Tok::LBrace:
        // `{` opens a mapped type or an object type; is_start_of_mapped_type tells them apart.
        if (look_ahead([&] { return is_start_of_mapped_type(); })) {
          parse_mapped_type();
        } else {
          parse_object_type_body();
        }
        return;
      case Tok::LBracket: parse_tuple_type(); return;
      case Tok::LParen:
        next();
        parse_type();
        expect(Tok::RParen, ")");
        return;
      case Tok::Identifier: break;
      default:
        if (at(Tok::EndOfFile)) fail("unexpected end of input");
        fail("expected a type");
    }
    switch (tok_.keyword) {
      case Kw::This:
        next();
        // `this is T` as a predicate, only with `is` on the same line.
        if (at(Kw::Is) && !tok_.newline_before) {
          next();
          parse_type();
        }
        return;
      case Kw::Typeof:
        next();
        if (at(Kw::Import)) {
          parse_import_type();
          return;
        }
        if (!at(Tok::Identifier)) fail("expected a name after `typeof`");
        next();
        while (eat(Tok::Dot)) {
          if (!at(Tok::Identifier) && !at(Tok::PrivateName)) fail("expected a name");
          next();
        }
        // `typeof f<T>` takes type arguments on the same line.
        if (!tok_.newline_before && (at(Tok::Less) || at(Tok::LessLess))) parse_type_arguments();
        return;
      case Kw::Import: parse_import_type(); return;
      case Kw::Void:
      case Kw::Null:
      case Kw::True:
      case Kw::False:
      case Kw::Const:  // `as const`
        next();
        return;
      default:
        if (is_reserved_word(tok_.keyword)) fail("expected a type");
        parse_type_reference();
        return;
    }
  }

  // A name, maybe dotted, with its type arguments.
  void parse_type_reference() {
    // Also used for `implements` and interface `extends` clauses.
    parse_entity_name();
    if (!tok_.newline_before && (at(Tok::Less) || at(Tok::LessLess))) parse_type_arguments();
  }

  void parse_entity_name() {
    expect_identifier();
    while (eat(Tok::Dot)) {
      if (!at(Tok::Identifier) && !at(Tok::PrivateName)) fail("expected a name");
      next();
    }
  }

  void parse_import_type() {
    next();  // import
    expect(Tok::LParen, "(");
    parse_type();
    // The options of `import("m", { ... })` are read as an object literal, with a trailing comma
    // allowed.
    if (eat(Tok::Comma) && !at(Tok::RParen)) {
      parse_object_literal();
      eat(Tok::Comma);
    }
    expect(Tok::RParen, ")");
    while (eat(Tok::Dot)) {
      if (!at(Tok::Identifier)) fail("expected a name");
      next();
    }
    if (!tok_.newline_before && (at(Tok::Less) || at(Tok::LessLess))) parse_type_arguments();
  }

  void parse_template_literal_type() {
    next();
    for (;;) {
      parse_type();
      if (!at(Tok::RBrace)) fail("expected `}` to close the template substitution");
      // The template literal type's substitutions hold types, not expressions.
      tok_ = scanning([&] { return scanner_.rescan_as_template_continuation(tok_); });
      const bool tail = at(Tok::TemplateTail);
      next();
      if (tail) return;
    }
  }

  bool is_start_of_mapped_type() {
    next();  // {
    // Example: `{ readonly [K in T]: U }` and `{ -readonly [K in T]: U }` are mapped types; `{ [k:
    // string]: U }` is an object type, since `in` does not follow the name.
    if (at(Tok::Plus) || at(Tok::Minus)) {
      next();
      return at(Kw::Readonly);
    }
    eat(Kw::Readonly);
    if (!eat(Tok::LBracket)) return false;
    if (!at_identifier()) return false;
    next();
    return at(Kw::In);
  }

  void parse_mapped_type() {
    next();  // {
    if (at(Tok::Plus) || at(Tok::Minus)) next();
    eat(Kw::Readonly);
    expect(Tok::LBracket, "[");
    expect_identifier();
    if (!eat(Kw::In)) fail("expected `in`");
    parse_type();
    if (eat(Kw::As)) parse_type();
    expect(Tok::RBracket, "]");
    // `+?` and `-?` add or remove optionality; a sign must be followed by `?`.
    if (at(Tok::Plus) || at(Tok::Minus)) {
      next();
      expect(Tok::Question, "?");
    } else {
      eat(Tok::Question);
    }
    if (eat(Tok::Colon)) parse_type();
    // A mapped type holds one member, ended by an optional `;` or `,`.
    if (!eat(Tok::Semicolon)) eat(Tok::Comma);
    expect(Tok::RBrace, "}");
  }

  void parse_tuple_type() {
    next();  // [
    while (!at(Tok::RBracket)) {
      eat(Tok::DotDotDot);
      // A named tuple member, `name:` or `name?:`, before its type.
      if (at(Tok::Identifier) && is_tuple_member_name()) {
        next();
        eat(Tok::Question);
        expect(Tok::Colon, ":");
      }
      parse_type();
      if (!eat(Tok::Comma)) break;
    }
    expect(Tok::RBracket, "]");
  }

  bool is_tuple_member_name() {
    return look_ahead([&] {
      next();
      if (at(Tok::Colon)) return true;
      if (!at(Tok::Question)) return false;
      next();
      return at(Tok::Colon);
    });
  }

  // `{ members }` of an interface or an object type.
  void parse_object_type_body() {
    expect(Tok::LBrace, "{");
    while (!at(Tok::RBrace)) parse_type_member();
    // The closing `}` is consumed; the loop only stops there or fails at end of input.
    next();
  }

  void parse_type_member() {
    Nesting nesting(*this);
    // A call signature `(...)` or `<T>(...)`.
    if (at(Tok::LParen) || at(Tok::Less)) {
      parse_signature_in_type();
      parse_type_member_separator();
      return;
    }
    // `new (` or `new <` starts a construct signature; otherwise `new` is a member name.
    if (at(Kw::New)) {
      const Token after = peek();
      if (after.is(Tok::LParen) || after.is(Tok::Less)) {
        next();
        parse_signature_in_type();
        parse_type_member_separator();
        return;
      }
    }
    // Modifiers followed by a line break are names rather than modifiers.
    while (at(Tok::Identifier) && is_modifier_keyword(tok_.keyword)) {
      const Token after = peek();
      if (after.newline_before || !can_follow_modifier(after)) break;
      next();
    }
    if (at(Tok::LBracket) && is_index_signature()) {
      parse_index_signature();
      return;
    }
    if ((at(Kw::Get) || at(Kw::Set)) && next_can_follow_get_or_set()) next();
    parse_property_name();
    // The `?` of an optional member.
    eat(Tok::Question);
    if (at(Tok::LParen) || at(Tok::Less)) {
      parse_signature_in_type();
    } else if (eat(Tok::Colon)) {
      parse_type();
    }
    parse_type_member_separator();
  }

  void parse_signature_in_type() {
    if (at(Tok::Less)) parse_type_parameters();
    expect(Tok::LParen, "(");
    parse_parameter_list();
    expect(Tok::RParen, ")");
    if (eat(Tok::Colon)) parse_return_type();
  }

  // `<A, in out B extends C = D, const E>`
  void parse_type_parameters() {
    next();  // <
    // Each parameter may carry `in`, `out` or `const` when an identifier follows, then a
    // constraint and a default.
    while (!at(Tok::Greater)) {
      while ((at(Kw::In) || at(Kw::Out) || at(Kw::Const)) && peek().is(Tok::Identifier)) next();
      expect_identifier();
      if (eat(Kw::Extends)) parse_type();
      if (eat(Tok::Eq)) parse_type();
      if (!eat(Tok::Comma)) break;
    }
    expect(Tok::Greater, ">");
  }

  void parse_type_arguments() {
    // A leading `<<` is split so the first `<` opens the list.
    if (at(Tok::LessLess)) tok_ = scanner_.rescan_as_less(tok_);
    expect(Tok::Less, "<");
    while (!at(Tok::Greater)) {
      parse_type();
      if (!eat(Tok::Comma)) break;
    }
    expect(Tok::Greater, ">");
  }

  // ---- fields --------------------------------------------------------------------------------

  std::string_view source_;
  Scanner scanner_;
  Token tok_;
  // End offset of the last consumed token.
  std::uint32_t previous_end_ = 0;
  // Spans to erase in the order found; entries are only appended or trimmed from the end, which
  // lets restore work by count.
  std::vector<Erasure> erasures_;
  // Current recursion depth counted by Nesting.
  int depth_ = 0;
  // Whether the code read so far could run on into the next line, so an erasure leading the next
  // statement or member must start with ';'.
  bool semicolon_needed_ = false;
  // `semicolon_needed_` as it was when the current statement or class member began.
  bool item_semicolon_needed_ = false;
  // Index and end of the latest `as`/`satisfies` erasure; the maximum size_t means none yet.
  std::size_t assertion_index_ = static_cast<std::size_t>(-1);
  std::uint32_t assertion_end_ = 0;
  bool in_async_ = true;  // a module may wait at its top level
  bool in_generator_ = false;
  // Set inside a for head so `in` is not read as an operator.
  bool disallow_in_ = false;
  // Set where a conditional type's `?` would be ambiguous, as in the extends type of a
  // conditional.
  bool disallow_conditional_types_ = false;
  // Above zero where unsupported syntax only marks the enclosing declaration instead of ending the
  // erasure.
  int suppress_unsupported_ = 0;
  // Start offsets where a speculative arrow parse failed.
  std::unordered_set<std::uint32_t> not_arrow_;
  // Memo keys from memo_key with the syntax fault each one ended with.
  std::unordered_map<std::uint64_t, SyntaxFault> failed_;
  // The syntax fault in flight, stored by FailureMemo when it unwinds.
  SyntaxFault last_fault_{0, {}};
  bool last_fault_is_syntax_ = false;
};

}  // namespace

// A fresh Parser per source; a SyntaxFault or FinalFault escaping run reaches erase_types, which
// reports it.
std::vector<Erasure> find_type_syntax(std::string_view source) { return Parser(source).run(); }

}  // namespace quorvalent::typescript
