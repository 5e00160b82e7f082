// The tokens of the text form of an automaton (docs/zem-text.md).
//
// The lexer reads a text held in memory and keeps no state outside itself
// and the arena it is given: any number of them can run at once, on any
// threads. It is a small value, so a parser looks ahead by copying it.
// Tokens refer to the text by byte offsets; lines and columns are only
// worked out for the messages (text_diagnostic.h).
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>

enum class text_token_kind {
  end,         // the end of the text
  word,        // letters, digits and '_', not starting with a digit
  number,      // -12, 4.5, 1e3
  string,      // "..." with its escapes
  index,       // #12, #-1
  annotation,  // @at, @label, ...
  arrow,       // ->
  comma,
  colon,
  lparen,
  rparen,
  lbrace,
  rbrace,
  equals,
  bad,  // bytes that start no token; `message` says what is wrong
};

// A stretch of the text: its first byte and its length in bytes.
struct text_span {
  std::size_t offset = 0;
  std::size_t length = 0;
};

struct text_token {
  text_token_kind kind = text_token_kind::end;
  text_span where;
  bool line_start = false;  // the first token of its line
  std::string_view raw;     // its bytes in the text
  // string: the text it stands for, escapes resolved (a view of the text, or
  // of the arena when it has escapes); annotation: the name after '@'.
  std::string_view value;
  std::string message;  // bad: what is wrong
};

// A condition after "when": its text and where it stands, or what is wrong
// with it.
struct text_condition {
  bool ok = false;
  bool quoted = false;
  std::string_view text;
  text_span where;
  std::string message;  // when not ok
  text_span error_at;
};

class text_lexer {
 public:
  // Quoted texts with escapes are resolved into `arena`, which must outlive
  // the tokens.
  text_lexer(std::string_view source, std::deque<std::string>& arena)
      : source_(source), arena_(&arena) {
    // A byte order mark, as some editors put one, is no part of the text.
    if (source_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
  }

  text_token next();

  // Reads a condition starting at the current place: a quoted text, or a
  // condition of the condition grammar (docs/semantics.md) written on the
  // rest of the line, whose text is then taken as it stands.
  text_condition scan_condition();

  std::string_view source() const { return source_; }

 private:
  char at(std::size_t k) const { return k < source_.size() ? source_[k] : '\0'; }
  bool more() const { return pos_ < source_.size(); }
  // Skips blanks and comments. An unclosed block comment is reported in `bad`.
  void skip_blanks(text_token& bad);
  void lex_string(text_token& t);
  void lex_number(text_token& t);

  std::string_view source_;
  std::deque<std::string>* arena_;
  std::size_t pos_ = 0;
  bool at_line_start_ = true;
};

// A word of the text form: letters, digits and '_', not starting with a digit.
bool text_is_word(std::string_view s);
// A word with a meaning in the syntax, which a name can only be in quotes.
bool text_is_keyword(std::string_view s);
// A condition of the condition grammar that can be written without quotes:
// it reads back as the same text.
bool text_is_bare_condition(std::string_view s);
