/*
 * Turns a text held in memory into tokens on demand. next() skips blanks and comments, notes
 * whether the token is the first of its line, then picks a reader by the token's first byte:
 * words, numbers, quoted texts, indexes, annotations, arrows and punctuation. Any other byte
 * becomes a bad token that carries a message. A condition after "when" is read by scan_condition,
 * either as a quoted text or by the condition_scanner over the rest of the line.
 * text_is_bare_condition runs the same scanner to tell whether a condition can be written back
 * without quotes. The read position and the line-start flag are the only state that moves between
 * calls.
 */
#include "text/text_lexer.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace {

// Only ASCII letters and '_' count, so no byte of a multi-byte UTF-8 character can enter a word.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_word_char(char c) { return is_letter(c) || is_digit(c); }
// False only for UTF-8 continuation bytes (10xxxxxx), so a run of bytes for which it is false
// belongs to the character before it.
bool starts_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// Words with a meaning in the syntax where a name could also stand: the
// starts of statements, and the clauses that may follow a name.
constexpr std::string_view kKeywords[] = {
    "action",   "automaton", "constant",   "do",       "encapsulation", "entry", "final",
    "function", "initial",   "input",      "kind",     "local",         "model", "module",
    "normal",   "output",    "priority",   "renaming", "run",           "runs",  "sensor",
    "state",    "strong",    "suspension", "type",     "variable",      "weak",  "when"};

// The condition grammar of docs/semantics.md, read on one line.
class condition_scanner {
 public:
  // The scanner reads from `from` in the whole view, but peek reports end_of_line at the first
  // '\n', so a condition never reaches past its line.
  condition_scanner(std::string_view s, std::size_t from) : s_(s), pos_(from) {}

  // Reads one condition; false with a message and its place on error.
  bool expression() {
    // expression := term ('or' term)*, and term := factor ('and' factor)*, so 'and' binds tighter:
    // "a or b and c" reads as a or (b and c).
    if (!term()) return false;
    while (peek_keyword("or")) {
      take();
      if (!term()) return false;
    }
    return true;
  }

  // The offset just after the last token taken, not pos_, so blanks after the condition stay out
  // of it: for "a and b  ", end() is 7.
  std::size_t end() const { return end_; }
  std::size_t error_at() const { return error_at_; }
  std::size_t error_length() const { return error_length_; }
  const std::string& message() const { return message_; }

 private:
  enum class kind { name, open, close, end_of_line, other };

  void blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r')) ++pos_;
  }
  // Skips blanks for good, then classifies the next token without moving past it; *length is 0 at
  // the line end.
  kind peek(std::size_t* length) {
    blanks();
    *length = 0;
    if (pos_ >= s_.size() || s_[pos_] == '\n') return kind::end_of_line;
    const char c = s_[pos_];
    if (c == '(' || c == ')') {
      *length = 1;
      return c == '(' ? kind::open : kind::close;
    }
    if (is_word_char(c)) {
      std::size_t n = 0;
      while (pos_ + n < s_.size() && is_word_char(s_[pos_ + n])) ++n;
      *length = n;
      return kind::name;
    }
    *length = 1;
    return kind::other;
  }
  // The whole word is compared, so "order" never matches "or": n covers every word character.
  bool peek_keyword(std::string_view word) {
    std::size_t n = 0;
    return peek(&n) == kind::name && s_.substr(pos_, n) == word;
  }
  // Moves past whatever peek sees, even a stray character, and updates end_ so it always follows
  // the last token taken.
  void take() {
    std::size_t n = 0;
    peek(&n);
    pos_ += n;
    end_ = pos_;
  }
  // Records where the offending token starts and how long it is (0 at the line end); always
  // returns false so callers can return it directly.
  bool fail(std::string message) {
    std::size_t n = 0;
    peek(&n);
    error_at_ = pos_;
    error_length_ = n;
    message_ = std::move(message);
    return false;
  }
  static bool operator_word(std::string_view w) { return w == "and" || w == "or" || w == "not"; }

  // The same loop shape as expression, one level down.
  bool term() {
    if (!factor()) return false;
    while (peek_keyword("and")) {
      take();
      if (!factor()) return false;
    }
    return true;
  }

  // Deeper nesting than the simulator's condition reader takes is refused
  // here too, rather than risking the stack.
  static constexpr int kMostDepth = 500;

  // Both 'not' and '(' come back through factor, so each counts one level: "not not a" reaches
  // depth 2 while reading "a". At depth 500 the condition is refused before any deeper call.
  bool factor() {
    if (depth_ >= kMostDepth)
      return fail("the condition is nested more than " + std::to_string(kMostDepth) + " levels deep");
    ++depth_;
    const bool ok = nested_factor();
    --depth_;
    return ok;
  }

  bool nested_factor() {
    std::size_t n = 0;
    switch (peek(&n)) {
      case kind::name: {
        const std::string_view w = s_.substr(pos_, n);
        // 'not' is a prefix: its operand is read by factor, so "not not a" is accepted.
        if (w == "not") {
          take();
          return factor();
        }
        // 'and' or 'or' where an operand belongs, as in "a and or b".
        if (operator_word(w))
          return fail("expected a signal name, 'not' or '(' before '" + std::string(w) + "'");
        take();
        return true;
      }
      case kind::open: {
        take();
        // Empty parentheses "()" are taken as a whole factor.
        if (peek(&n) == kind::close) {
          take();
          return true;
        }
        if (!expression()) return false;
        if (peek(&n) != kind::close) {
          // A '(' left open at the line end gets its own message, because an unquoted condition
          // cannot go on to the next line.
          if (peek(&n) == kind::end_of_line)
            return fail(
                "the condition ends with its line before this '(' is closed (quote a condition to "
                "write it over several lines)");
          return fail("expected 'and', 'or' or ')' in the condition");
        }
        take();
        return true;
      }
      case kind::end_of_line:
        return fail(
            "the condition ends with its line where a signal name, 'not' or '(' is expected (quote "
            "a condition to write it over several lines)");
      case kind::close:
      case kind::other:
        break;
    }
    return fail("expected a signal name, 'not' or '(' in the condition");
  }

  std::string_view s_;
  std::size_t pos_;
  std::size_t end_ = 0;
  std::size_t error_at_ = 0;
  std::size_t error_length_ = 0;
  std::string message_;
  int depth_ = 0;
};

}  // namespace

// Keywords pass too; only the shape is checked. An empty text is not a word.
bool text_is_word(std::string_view s) {
  if (s.empty() || !is_letter(s[0])) return false;
  return std::all_of(s.begin(), s.end(), is_word_char);
}

// An exact, case-sensitive search through the keyword list.
bool text_is_keyword(std::string_view s) {
  return std::find(std::begin(kKeywords), std::end(kKeywords), s) != std::end(kKeywords);
}

bool text_is_bare_condition(std::string_view s) {
  if (s.empty()) return false;
  // Only word characters, spaces and parentheses may appear, so tabs, line ends and quotes (which
  // the scanner would skip or stop at) always call for quotes.
  for (char c : s)
    if (!is_word_char(c) && c != ' ' && c != '(' && c != ')') return false;
  // A leading or trailing space would not read back: scan_condition skips blanks before the
  // condition and end() leaves them out after it.
  if (s.front() == ' ' || s.back() == ' ') return false;
  condition_scanner scan(s, 0);
  // The scanner must use up the whole text: for "a b" it stops after "a" with end() 1, not 3, so
  // the condition needs quotes.
  return scan.expression() && scan.end() == s.size();
}

void text_lexer::skip_blanks(text_token& bad) {
  while (more()) {
    const char c = source_[pos_];
    if (c == '\n') {
      ++pos_;
      at_line_start_ = true;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
      ++pos_;
    } else if (c == '/' && at(pos_ + 1) == '/') {
      const std::size_t end = source_.find('\n', pos_);
      pos_ = end == std::string_view::npos ? source_.size() : end;
    } else if (c == '/' && at(pos_ + 1) == '*') {
      const std::size_t start = pos_;
      const std::size_t end = source_.find("*/", pos_ + 2);
      const std::size_t stop = end == std::string_view::npos ? source_.size() : end + 2;
      if (source_.substr(pos_, stop - pos_).find('\n') != std::string_view::npos)
        at_line_start_ = true;
      pos_ = stop;
      if (end == std::string_view::npos) {
        bad.kind = text_token_kind::bad;
        bad.where = {start, 2};
        bad.raw = source_.substr(start, 2);
        bad.message = "this comment is not closed: '*/' is missing";
        return;
      }
    } else {
      break;
    }
  }
}

// Only the first token after a line end gets line_start, because the flag is cleared here once it
// has been copied. A bad comment from skip_blanks is returned with its own span.
text_token text_lexer::next() {
  text_token t;
  skip_blanks(t);
  if (t.kind == text_token_kind::bad) return t;
  const std::size_t start = pos_;
  t.where = {start, 0};
  t.line_start = at_line_start_;
  at_line_start_ = false;
  // The end token has a zero-length span at the end of the text.
  if (!more()) {
    t.kind = text_token_kind::end;
    return t;
  }
  const char c = source_[pos_];
  auto single = [&](text_token_kind k, std::size_t n = 1) {
    t.kind = k;
    pos_ += n;
  };
  if (is_letter(c)) {
    std::size_t n = 1;
    while (is_word_char(at(pos_ + n))) ++n;
    single(text_token_kind::word, n);
  } else if (is_digit(c) || (c == '-' && is_digit(at(pos_ + 1)))) {
    lex_number(t);
  } else if (c == '-' && at(pos_ + 1) == '>') {
    single(text_token_kind::arrow, 2);
  } else if (c == '"') {
    lex_string(t);
  } else if (c == '#') {
    // '#' takes an optional '-' and then digits. A bare "#" or "#-" is bad, and only the '#' is
    // used up, so a '-' after it is read as the next token.
    std::size_t n = 1;
    if (at(pos_ + n) == '-') ++n;
    const std::size_t digits = n;
    while (is_digit(at(pos_ + n))) ++n;
    if (n == digits) {
      t.kind = text_token_kind::bad;
      t.message = "expected a number after '#'";
      ++pos_;
    } else {
      single(text_token_kind::index, n);
    }
  } else if (c == '@') {
    std::size_t n = 1;
    while (is_word_char(at(pos_ + n))) ++n;
    // A lone '@' is bad and only that byte is used up. Otherwise the token's value is the name
    // without the '@'.
    if (n == 1) {
      t.kind = text_token_kind::bad;
      t.message = "expected an annotation name after '@' (@at, @label, @via, ...)";
      ++pos_;
    } else {
      t.value = source_.substr(pos_ + 1, n - 1);
      single(text_token_kind::annotation, n);
    }
  } else if (c == ',') {
    single(text_token_kind::comma);
  } else if (c == ':') {
    single(text_token_kind::colon);
  } else if (c == '(') {
    single(text_token_kind::lparen);
  } else if (c == ')') {
    single(text_token_kind::rparen);
  } else if (c == '{') {
    single(text_token_kind::lbrace);
  } else if (c == '}') {
    single(text_token_kind::rbrace);
  } else if (c == '=') {
    single(text_token_kind::equals);
  } else {
    // One whole character, however many bytes it takes.
    std::size_t n = 1;
    while (pos_ + n < source_.size() && !starts_character(source_[pos_ + n])) ++n;
    t.kind = text_token_kind::bad;
    const unsigned char u = static_cast<unsigned char>(c);
    // Control bytes are shown as two hex digits: byte 1 gives "unexpected byte 0x01". Printable
    // characters are quoted as they are.
    if (u < 0x20 || u == 0x7F) {
      static const char hex[] = "0123456789abcdef";
      t.message = std::string("unexpected byte 0x") + hex[u >> 4] + hex[u & 15];
    } else {
      t.message = "unexpected '" + std::string(source_.substr(pos_, n)) + "'";
    }
    pos_ += n;
  }
  // A bad escape points at itself, within its whole quoted text.
  if (t.where.offset == start) t.where.length = pos_ - start;
  // raw covers every byte used up, even for a quoted text whose span was narrowed to a bad escape.
  t.raw = source_.substr(start, pos_ - start);
  return t;
}

// Reads an optional '-', digits, an optional '.' with digits ("1." and "1.5" both count), and an
// exponent only when a digit or a sign with a digit follows. Whether the text is a valid number is
// left to the parser's from_chars.
void text_lexer::lex_number(text_token& t) {
  std::size_t n = 0;
  if (at(pos_) == '-') ++n;
  while (is_digit(at(pos_ + n))) ++n;
  if (at(pos_ + n) == '.') {
    ++n;
    while (is_digit(at(pos_ + n))) ++n;
  }
  if ((at(pos_ + n) == 'e' || at(pos_ + n) == 'E') &&
      (is_digit(at(pos_ + n + 1)) ||
       ((at(pos_ + n + 1) == '+' || at(pos_ + n + 1) == '-') && is_digit(at(pos_ + n + 2))))) {
    n += 2;
    while (is_digit(at(pos_ + n))) ++n;
  }
  // A word character right after the number makes the whole word bad: "1e" and "9lives" are single
  // bad tokens, not a number and a word.
  if (is_word_char(at(pos_ + n))) {
    // "9lives": a name cannot start with a digit.
    while (is_word_char(at(pos_ + n))) ++n;
    t.kind = text_token_kind::bad;
    t.message =
        "'" + std::string(source_.substr(pos_, n)) +
        "' is neither a number nor a name (a name that starts with a digit is written in quotes)";
    pos_ += n;
    return;
  }
  t.kind = text_token_kind::number;
  pos_ += n;
}

void text_lexer::lex_string(text_token& t) {
  const std::size_t content = pos_ + 1;
  // Most quoted texts have no escape: the token's value is then a view of
  // the text itself.
  std::size_t k = content;
  while (k < source_.size() && source_[k] != '"' && source_[k] != '\\' && source_[k] != '\n') ++k;
  if (k < source_.size() && source_[k] == '"') {
    t.kind = text_token_kind::string;
    t.value = source_.substr(content, k - content);
    pos_ = k + 1;
    return;
  }
  pos_ = content;
  // The text before the first escape is kept, and the slow loop goes on from there.
  std::string value(source_.substr(content, k - content));
  pos_ = k;
  std::string problem;
  text_span problem_at;
  while (true) {
    // A line end or the end of the text before the closing quote. The token then spans from the
    // opening quote to where reading stopped.
    if (!more() || source_[pos_] == '\n') {
      t.kind = text_token_kind::bad;
      t.message =
          "this quoted text is not closed on its line (a line end inside it is written \\n)";
      return;
    }
    const char c = source_[pos_];
    if (c == '"') {
      ++pos_;
      break;
    }
    if (c != '\\') {
      value += c;
      ++pos_;
      continue;
    }
    // at() returns '\0' past the end of the text, so a backslash at the very end falls to the
    // default case.
    const char e = at(pos_ + 1);
    std::size_t n = 2;
    switch (e) {
      case '"':
        value += '"';
        break;
      case '\\':
        value += '\\';
        break;
      case 'n':
        value += '\n';
        break;
      case 't':
        value += '\t';
        break;
      case 'r':
        value += '\r';
        break;
      case 'x': {
        auto hex = [](char h) {
          if (h >= '0' && h <= '9') return h - '0';
          if (h >= 'a' && h <= 'f') return h - 'a' + 10;
          if (h >= 'A' && h <= 'F') return h - 'A' + 10;
          return -1;
        };
        // The low digit is read only when the high one is valid, so a bad first digit never looks
        // further. "\x41" adds the byte 4*16+1 = 65.
        const int hi = hex(at(pos_ + 2));
        const int lo = hi < 0 ? -1 : hex(at(pos_ + 3));
        // On a bad \x only the backslash and 'x' are skipped, so the characters after them are
        // read as plain text.
        if (lo < 0) {
          if (problem.empty()) {
            problem = "'\\x' is followed by two hexadecimal digits";
            problem_at = {pos_, 2};
          }
        } else {
          value += static_cast<char>(hi * 16 + lo);
          n = 4;
        }
        break;
      }
      default:
        // Only the first problem is kept, but reading goes on to the closing quote so that the
        // next token starts in the right place.
        if (problem.empty()) {
          problem =
              "unknown escape '\\" + std::string(1, e) + "' (known: \\\" \\\\ \\n \\t \\r \\xHH)";
          // The span is one byte when the backslash stands before a line end or at the end of the
          // text, so it never covers the line end.
          problem_at = {pos_, e == '\n' || e == '\0' ? std::size_t{1} : std::size_t{2}};
        }
        // Stepping over the backslash alone lets the loop meet the line end or the end of the text
        // and report the quoted text as unclosed.
        if (e == '\n' || pos_ + 1 >= source_.size()) n = 1;
        break;
    }
    pos_ += n;
  }
  if (!problem.empty()) {
    // The whole quoted text is read, so that what follows it is read as it
    // should be; the message points at the escape.
    t.kind = text_token_kind::bad;
    t.message = problem;
    t.where = problem_at;
    return;
  }
  t.kind = text_token_kind::string;
  // A deque keeps its earlier strings in place when one is added, so views into them, including
  // this one, stay valid.
  arena_->push_back(std::move(value));
  t.value = arena_->back();
}

text_condition text_lexer::scan_condition() {
  text_condition r;
  while (more() && (source_[pos_] == ' ' || source_[pos_] == '\t' || source_[pos_] == '\r')) ++pos_;
  at_line_start_ = false;
  if (more() && source_[pos_] == '"') {
    // A quoted condition goes through next(), so its escapes and error spans are handled as for
    // any other quoted text.
    text_token t = next();
    r.where = t.where;
    if (t.kind != text_token_kind::string) {
      r.message = std::move(t.message);
      r.error_at = t.where;
      return r;
    }
    r.ok = true;
    r.quoted = true;
    r.text = t.value;
    return r;
  }
  const std::size_t start = pos_;
  r.where = {start, 0};
  condition_scanner scan(source_, start);
  if (!scan.expression()) {
    r.message = scan.message();
    r.error_at = {scan.error_at(), scan.error_length()};
    // Skip the rest of the line: the parser goes on at the next one.
    const std::size_t end = source_.find('\n', pos_);
    pos_ = end == std::string_view::npos ? source_.size() : end;
    return r;
  }
  // Position is set to the end of the last token, so blanks after the condition are left for
  // next().
  pos_ = scan.end();
  r.ok = true;
  r.text = source_.substr(start, scan.end() - start);
  r.where.length = scan.end() - start;
  return r;
}
