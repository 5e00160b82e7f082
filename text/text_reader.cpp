// The reader of the text form: a recursive-descent parser that makes the
// states and transitions of each automaton as it reads them, and a builder
// that then resolves what the text names (states, runs, actions) and makes
// the documents. Every message goes into the result; nothing is printed.
#include "text/text_reader.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>

#include "text/text_lexer.h"

namespace {

// ---------------------------------------------------------------------------
// What the parser keeps of a text
//
// Names and texts are views of the source (or of the lexer's arena, for
// quoted texts with escapes); places are byte spans, turned into lines and
// columns only for the messages.

struct name_t {
  // A view of the source, or of the arena when it is a quoted text with escapes. For a quoted name
  // the span covers the quotes too.
  std::string_view text;
  text_span where;
};

struct variable_t {
  name_t name;
  // When no ": TYPE" is written, the type is "bool" and takes the name's span.
  name_t type;
};

struct action_ref_t {
  // When by_index is true, index (#N as written, which may be negative) is used. Otherwise text is
  // matched against, or added to, the action table.
  bool by_index = false;
  int index = 0;
  std::string_view text;
  text_span where;
};

// An element whose action list waits for the action table: a state's entry
// actions or a transition's actions, as a stretch of the automaton's pool of
// references.
struct action_use_t {
  // false means element is a state number. first and count mark a stretch of the automaton's
  // action_refs.
  bool transition = false;
  int element = 0;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

struct run_ref_t {
  // none: no runs clause; by_path: a quoted file; by_index: #N, put straight into the state's run
  // instance; by_inline: the name of an inline automaton.
  enum kind_t { none, by_path, by_index, by_inline } kind = none;
  std::string_view text;  // the path or the inline automaton's name
  int index = -1;
  text_span where;
};

struct run_use_t {
  // The state that runs it. Only states with a run are listed.
  int state = 0;
  run_ref_t ref;
};

// A transition end given by a state's name, resolved once every state is known.
struct endpoint_use_t {
  int transition = 0;
  // true for the end before the arrow, false for the target.
  bool source = false;
  name_t name;
};

struct run_decl_t {
  // As written. split_run_path later divides it into a folder and a file. Without a module clause,
  // the file name is the module name.
  std::string_view path;
  text_span where;
  bool has_module = false;
  name_t module;
  std::vector<variable_t> inputs, sensors, outputs;
};

struct function_t {
  name_t name;
  std::vector<name_t> arguments;
  name_t result;
};

struct constant_t {
  name_t name;
  name_t type;
  // For a number or a bare word, the raw text; for a quoted text, its value with escapes resolved.
  std::string_view value;
  text_span value_at;
};

// One per automaton read, the top one and each inline one. Inline ones are owned by the automaton
// whose text holds them, and parent points back up.
struct automaton_t {
  name_t name;
  // The model used when the header gives no model clause.
  zem_model_kind model = zem_model_kind::synccharts;
  bool encapsulation = false;
  text_span encapsulation_at;
  std::vector<name_t> types;
  std::vector<variable_t> inputs, sensors, outputs, locals, variables;
  std::vector<run_decl_t> runs;
  std::vector<function_t> functions;
  std::vector<constant_t> constants;
  // The declared action texts with their spans, in text order.
  std::vector<std::pair<std::string_view, text_span>> actions;

  // Made as they are read; what they name is resolved by the builder.
  liste_etats states;
  // The span of each state's name, indexed like states, used to place notes about names given to
  // several states.
  std::vector<text_span> state_names;
  std::vector<run_use_t> run_uses;
  liste_transitions transitions;
  std::vector<endpoint_use_t> endpoint_uses;
  std::vector<action_ref_t> action_refs;
  std::vector<action_use_t> action_uses;  // in the order of the text
  // Pairs of (state number, value), applied after the document's own sizing.
  std::vector<std::pair<int, double>> diameters;
  std::vector<std::pair<int, std::string_view>> default_names;
  // One flag per state and per transition, pushed only when the element is added, so the indexes
  // always match.
  text_drawing_given given;

  std::vector<std::unique_ptr<automaton_t>> inline_automata;
  automaton_t* parent = nullptr;
  // Set when a state statement fails to read. It stops "no state named" errors that the missing
  // state would cause.
  bool states_broken = false;  // a state statement did not read: names may be missing

  bool kinds_stored() const { return zem_stores_transition_kinds(model); }
};

// ---------------------------------------------------------------------------
// Messages

constexpr int kMaxErrors = 100;

std::string quoted(std::string_view s) { return "'" + std::string(s) + "'"; }

// Holds messages until finish(). Each has a sort key, so the output comes in text order with notes
// after their messages. Lines and columns are worked out once, at the end. At most kMaxErrors
// (100) errors are kept.
class reporter {
 public:
  reporter(std::string_view source, std::vector<text_diagnostic>& out)
      : source_(source), out_(out) {}

  void error(text_span where, std::string message) {
    add(text_severity::error, where, std::move(message));
  }
  void warning(text_span where, std::string message) {
    add(text_severity::warning, where, std::move(message));
  }
  // A note belongs to the message before it.
  void note(text_span where, std::string message) {
    // A note whose error was dropped because the cap was reached is dropped with it.
    if (dropped_) return;
    // A note takes the key of the last message, so it sorts right after that message; the sort is
    // stable, so notes keep their order. A note with nothing before it uses its own offset.
    pending_.push_back({text_severity::note, where, std::move(message),
                        pending_.empty() ? where.offset : pending_.back().key});
  }
  bool full() const { return errors_ >= kMaxErrors; }
  // Says that the rest of the text went unchecked, once.
  void stop() {
    // Does nothing until 100 errors have been counted, and then only once. The note takes the last
    // message's span and key, so it follows that message.
    if (stopped_ || !full()) return;
    stopped_ = true;
    const text_span at = pending_.empty() ? text_span{} : pending_.back().where;
    pending_.push_back({text_severity::note, at,
                        "too many errors; the rest of the text is not checked",
                        pending_.empty() ? 0 : pending_.back().key});
  }
  int errors() const { return errors_; }

  // The messages in text order, each note after its own message, with their
  // lines and columns.
  void finish() {
    // Messages sort by key; a stable sort keeps notes behind their own message.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const message& a, const message& b) { return a.key < b.key; });
    std::vector<std::size_t> lines{0};
    for (std::size_t k = source_.find('\n'); k != std::string_view::npos;
         k = source_.find('\n', k + 1))
      lines.push_back(k + 1);
    for (message& m : pending_) {
      text_location where;
      where.offset = std::min(m.where.offset, source_.size());
      where.length = m.where.length;
      const auto line = std::upper_bound(lines.begin(), lines.end(), where.offset) - 1;
      where.line = static_cast<int>(line - lines.begin()) + 1;
      int column = 1;
      // Columns count characters, not bytes: continuation bytes are skipped. In the "ab\ncd"
      // example, offset 4 is column 2.
      for (std::size_t k = *line; k < where.offset; ++k)
        if ((static_cast<unsigned char>(source_[k]) & 0xC0) != 0x80) ++column;
      where.column = column;
      out_.push_back({m.severity, where, std::move(m.text)});
    }
    pending_.clear();
  }

 private:
  struct message {
    text_severity severity;
    text_span where;
    std::string text;
    std::size_t key;
  };

  void add(text_severity s, text_span where, std::string text) {
    // Only errors can be dropped. A warning after the cap is still kept, and it clears dropped_,
    // so notes after it are kept too.
    dropped_ = s == text_severity::error && full();
    if (dropped_) {
      stop();
      return;
    }
    if (s == text_severity::error) ++errors_;
    pending_.push_back({s, where, std::move(text), where.offset});
  }

  std::string_view source_;
  std::vector<text_diagnostic>& out_;
  std::vector<message> pending_;
  int errors_ = 0;
  bool dropped_ = false;
  bool stopped_ = false;
};

// Words that a .zem file reads as its own keywords when a colon follows them. text_is_zem_word
// refuses them as names in that place.
constexpr std::string_view kZemSectionWords[] = {"basic_model", "par_automata_model",
                                                 "marvo_model", "synccharts_model",
                                                 "NS",          "FS",
                                                 "Name",        "Type",
                                                 "Input",       "Sensor",
                                                 "Output",      "Local",
                                                 "Variable",    "Action",
                                                 "Star",        "Encapsulation",
                                                 "Run",         "Function",
                                                 "Constant",    "Transition",
                                                 "To",          "From",
                                                 "By"};

constexpr const char* kWordCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_";

// What the format writes between quotes: anything but a quote or a zero byte.
bool quotable(std::string_view s) {
  // Quoted texts in the .zem format are written between double quotes, so a double quote or a zero
  // byte inside one cannot be held.
  return s.find('"') == std::string_view::npos && s.find('\0') == std::string_view::npos;
}

// Only reports. The value is still used, but any error stops the documents from being made.
void check_quotable(reporter& report, std::string_view s, text_span where, const char* what) {
  if (quotable(s)) return;
  report.error(where,
               std::string(what) + " cannot hold " +
                   (s.find('"') != std::string_view::npos ? "a double quote" : "a zero byte") +
                   ": a .zem file writes it between quotes");
}

std::string model_words(zem_model_kind model) {
  switch (model) {
    case zem_model_kind::basic:
      return "a basic model";
    case zem_model_kind::parallel_automata:
      return "a par_automata model";
    case zem_model_kind::marvo:
      return "a marvo model";
    case zem_model_kind::synccharts:
      return "a synccharts model";
  }
  // A model with no name here is shown by its number in the messages.
  return "a model " + std::to_string(zem_kind_code(model));
}

// ---------------------------------------------------------------------------
// The parser

class parser {
 public:
  // arena_ is declared before lexer_, and members are built in declaration order, so the arena
  // exists when the lexer takes its address.
  parser(std::string_view source, reporter& report) : lexer_(source, arena_), report_(report) {}

  // The header must come first. If it fails, or something follows it on its line, the parser skips
  // to the next statement. The automaton is always returned, even after errors; the reporter
  // decides what is built.
  std::unique_ptr<automaton_t> file() {
    auto a = std::make_unique<automaton_t>();
    if (!header(*a)) {
      recover(false);
    } else if (!at_statement_end()) {
      report_.error(peek().where, "unexpected " + describe(peek()) + " after the header");
      recover(false);
    }
    statements(*a, false);
    return a;
  }

 private:
  // --- tokens ---------------------------------------------------------------
  const text_token& peek() {
    // A one-token buffer. take() hands out current_ itself, so a reference to it holds only until
    // the next peek.
    if (!has_current_) {
      current_ = lexer_.next();
      has_current_ = true;
    }
    return current_;
  }
  const text_token& take() {
    peek();
    has_current_ = false;
    return current_;
  }
  bool at_word(std::string_view w) {
    const text_token& t = peek();
    // A quoted "state" is a string token, so it never matches here: a keyword in quotes is a name.
    return t.kind == text_token_kind::word && t.raw == w;
  }
  bool at(text_token_kind k) { return peek().kind == k; }

  static std::string describe(const text_token& t) {
    switch (t.kind) {
      case text_token_kind::end:
        return "the end of the text";
      case text_token_kind::string:
        // A string token is shown as written, with its own quotes.
        return std::string(t.raw);
      default:
        return quoted(t.raw);
    }
  }

  // Reports what the parser expected where it stands; false, for returning.
  bool expected(const std::string& what) {
    const text_token& t = peek();
    // A bad token from the lexer is reported with the lexer's own message, not "expected ...
    // found".
    if (t.kind == text_token_kind::bad)
      report_.error(t.where, t.message);
    else
      report_.error(t.where, "expected " + what + ", found " + describe(t));
    return false;
  }

  bool expect(text_token_kind k, const char* what) {
    if (!at(k)) return expected(what);
    take();
    return true;
  }

  bool expect_word(std::string_view w) {
    if (!at_word(w)) return expected(quoted(w));
    take();
    return true;
  }

  bool comma() {
    if (!at(text_token_kind::comma)) return false;
    take();
    return true;
  }

  // --- statements -----------------------------------------------------------
  bool header(automaton_t& a) {
    if (!at_word("automaton"))
      return expected("'automaton NAME' first (the text of an automaton starts with its name)");
    take();
    return name(a.name, "the automaton's name") && model_clause(a);
  }

  bool model_clause(automaton_t& a) {
    // The model clause is optional; without it the model stays as set in automaton_t.
    if (!at_word("model")) return true;
    take();
    const text_token& t = peek();
    if (t.kind == text_token_kind::word) {
      static constexpr std::pair<std::string_view, zem_model_kind> kModels[] = {
          {"basic", zem_model_kind::basic},
          {"par_automata", zem_model_kind::parallel_automata},
          {"marvo", zem_model_kind::marvo},
          {"synccharts", zem_model_kind::synccharts}};
      for (const auto& [word, model] : kModels) {
        if (t.raw == word) {
          take();
          a.model = model;
          return true;
        }
      }
    }
    // Any integer is taken as a model code through zem_model_kind_of. Codes with no name here are
    // shown as "a model N" in messages.
    if (t.kind == text_token_kind::number) {
      int code = 0;
      if (!integer(code, "the model's number")) return false;
      a.model = zem_model_kind_of(code);
      return true;
    }
    return expected("a model: basic, par_automata, marvo, synccharts or a number");
  }

  // A statement ends where the next one starts: on a line of its own, or at
  // the brace that closes its block.
  bool at_statement_end() {
    const text_token& t = peek();
    // A '}' also ends a statement, so "{ state A }" can close on the same line.
    return t.line_start || t.kind == text_token_kind::end || t.kind == text_token_kind::rbrace;
  }

  // Reads statements until the end of the text, the closing '}' of a block, or the error cap.
  // Inside a block the first statement may stand on the "{" line.
  void statements(automaton_t& a, bool in_block) {
    bool first = true;
    while (!report_.full()) {
      const text_token& t = peek();
      if (t.kind == text_token_kind::end) {
        if (in_block) report_.error(t.where, "'}' expected before the end of the text");
        return;
      }
      // At top level a '}' is reported and skipped, and reading goes on.
      if (t.kind == text_token_kind::rbrace) {
        take();
        if (in_block) return;
        report_.error(current_.where, "'}' without a '{' before it");
        continue;
      }
      if (!t.line_start && !(in_block && first)) {
        report_.error(t.where,
                      "unexpected " + describe(t) + ": a statement starts on a line of its own");
        recover(in_block);
        continue;
      }
      first = false;
      // Cleared for each statement, so a note about a word after an unquoted condition applies
      // only to the statement that read it.
      last_condition_ = {};
      // A statement that fails, or leaves tokens on its line, sends the parser to the next
      // statement.
      if (!statement(a) || !statement_end()) recover(in_block);
    }
  }

  // After a statement: the next token starts another one. A word left over
  // after a condition written without quotes is most likely part of it.
  bool statement_end() {
    if (at_statement_end()) return true;
    const text_token& t = peek();
    // The token stands right after the unquoted condition with only blanks between: in "when a b",
    // the scanner stops after "a" and "b" follows one blank later, so the condition most likely
    // needed quotes.
    if (last_condition_.set && last_condition_.end == t.where.offset - blanks_before(t)) {
      report_.error(t.where,
                    "unexpected " + describe(t) + " after the condition '" +
                        std::string(last_condition_.text) +
                        "': a condition outside the condition grammar is written in quotes");
    } else if (t.kind == text_token_kind::bad) {
      report_.error(t.where, t.message);
    } else {
      report_.error(t.where, "unexpected " + describe(t) + " here");
    }
    return false;
  }

  // Counts only the spaces and tabs just before the token.
  std::size_t blanks_before(const text_token& t) const {
    const std::string_view s = lexer_.source();
    std::size_t k = t.where.offset;
    while (k > 0 && (s[k - 1] == ' ' || s[k - 1] == '\t')) --k;
    return t.where.offset - k;
  }

  // Skips to the next token that starts a statement on a line of its own
  // (or to the brace that closes the block), so that one error does not
  // bring others after it.
  void recover(bool in_block) {
    // Counts braces opened while skipping, so statements inside a skipped block do not stop it. A
    // '}' at depth 0 is left for statements() to take in a block, and is skipped at top level.
    int depth = 0;
    while (true) {
      const text_token& t = peek();
      if (t.kind == text_token_kind::end) return;
      if (t.kind == text_token_kind::rbrace) {
        if (depth == 0) {
          if (in_block) return;
        } else {
          --depth;
        }
      } else if (t.kind == text_token_kind::lbrace) {
        ++depth;
      } else if (depth == 0 && t.line_start && starts_statement()) {
        return;
      }
      take();
    }
  }

  bool starts_statement() {
    const text_token& t = peek();
    // A statement keyword starts a statement. Any other keyword does not. A non-keyword word, a
    // quoted text or an index starts one only as a region or as the source of a transition.
    if (t.kind == text_token_kind::word) {
      static constexpr std::string_view kStarts[] = {
          "automaton", "type",   "input", "sensor", "output", "local",   "variable",     "function",
          "constant",  "action", "run",   "state",  "final",  "initial", "encapsulation"};
      for (std::string_view w : kStarts)
        if (t.raw == w) return true;
      if (text_is_keyword(t.raw)) return false;
    } else if (t.kind != text_token_kind::string && t.kind != text_token_kind::index) {
      return false;
    }
    // A region, or a transition: a state and an arrow.
    return t.raw == "region" || arrow_after_current();
  }

  // Whether the token after the current one is "->".
  bool arrow_after_current() {
    // Peeking first puts the lexer just after the current token. A copy then reads the next token
    // without moving the real lexer. The copy shares the arena pointer.
    peek();
    text_lexer ahead = lexer_;
    return ahead.next().kind == text_token_kind::arrow;
  }

  bool statement(automaton_t& a) {
    const text_token& t = peek();
    if (t.kind == text_token_kind::word) {
      const std::string_view w = t.raw;
      if (w == "state") return state(a, nullptr, false);
      if (w == "final") {
        const text_span where = take().where;
        // "final region" and "final state" both reach state() with the span of "final".
        if (at_word("region")) return state(a, &where, true);
        if (!at_word("state")) return expected("'state' after 'final'");
        return state(a, &where, false);
      }
      // "region" is a word like any other elsewhere: a state may be named
      // so, and "region -> X" is a transition.
      if (w == "region" && !arrow_after_current()) return state(a, nullptr, true);
      if (w == "input") return variables(a.inputs);
      if (w == "sensor") return variables(a.sensors);
      if (w == "output") return variables(a.outputs);
      if (w == "local") return variables(a.locals);
      if (w == "variable") return variables(a.variables);
      if (w == "type") return types(a);
      if (w == "function") return functions(a);
      if (w == "constant") return constants(a);
      if (w == "action") return actions(a);
      if (w == "run") return run_declaration(a);
      if (w == "automaton") {
        take();
        return inline_automaton(a, nullptr);
      }
      if (w == "encapsulation") {
        a.encapsulation = true;
        // "encapsulation" takes nothing after it; it only sets the flag and records its place.
        a.encapsulation_at = take().where;
        return true;
      }
      // 'initial' is allowed here because it begins an initial transition; every other keyword is
      // refused.
      if (w != "initial" && text_is_keyword(w)) {
        report_.error(t.where, quoted(w) +
                                   " cannot start a statement (a statement is a declaration, "
                                   "'state ...', 'final state ...' or a transition 'A -> B')");
        return false;
      }
      // Any other word is taken as the source state of a transition.
      return transition(a);
    }
    if (t.kind == text_token_kind::string || t.kind == text_token_kind::index) return transition(a);
    return expected("a declaration, a state or a transition 'A -> B'");
  }

  // --- names and numbers ----------------------------------------------------
  bool name(name_t& out, const std::string& what) {
    const text_token& t = peek();
    if (t.kind == text_token_kind::word) {
      // A bare keyword is refused as a name, and the message shows it in quotes, which is how it
      // can still be written.
      if (text_is_keyword(t.raw)) {
        report_.error(t.where, quoted(t.raw) + " is a keyword: as " + what +
                                   " it is written in quotes, \"" + std::string(t.raw) + "\"");
        return false;
      }
      out = {t.raw, t.where};
      take();
      return true;
    }
    if (t.kind == text_token_kind::string) {
      out = {t.value, t.where};
      take();
      return true;
    }
    return expected(what);
  }

  bool integer(int& out, const char* what) {
    const text_token& t = peek();
    if (t.kind != text_token_kind::number) return expected(what);
    const std::string_view s = t.raw;
    int v = 0;
    // from_chars must use the whole raw text: "4.5" stops after "4", so it gets the
    // expected-message rather than being cut to 4. Values beyond int, such as 99999999999, get the
    // range message.
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec == std::errc::result_out_of_range) {
      report_.error(t.where, quoted(s) + " is out of the range of an integer");
      return false;
    }
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return expected(what);
    out = v;
    take();
    return true;
  }

  bool index(int& out) {
    const text_token& t = peek();
    // The current token must be an index. The lexer has made sure that after '#' come an optional
    // '-' and digits, so only the range can fail here.
    const std::string_view s = t.raw.substr(1);
    if (std::from_chars(s.data(), s.data() + s.size(), out).ec != std::errc()) {
      report_.error(t.where, quoted(t.raw) + " is out of the range of an integer");
      return false;
    }
    take();
    return true;
  }

  bool real(double& out) {
    const text_token& t = peek();
    if (t.kind != text_token_kind::number) return expected("a number");
    const std::string_view s = t.raw;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    // Overflowing or non-finite values, such as "1e999", are refused, so every coordinate and
    // diameter is finite.
    if (r.ec != std::errc() || !std::isfinite(out)) {
      report_.error(t.where, quoted(s) + " is out of the range of a number");
      return false;
    }
    take();
    return true;
  }

  // Reads "(x, y)".
  bool point(double& x, double& y) {
    return expect(text_token_kind::lparen, "'('") && real(x) &&
           expect(text_token_kind::comma, "','") && real(y) &&
           expect(text_token_kind::rparen, "')'");
  }

  bool string(std::string_view& out, text_span& where, const char* what) {
    const text_token& t = peek();
    if (t.kind != text_token_kind::string) return expected(what);
    where = t.where;
    out = t.value;
    take();
    return true;
  }

  // --- declarations ---------------------------------------------------------
  bool variable(variable_t& v) {
    if (!name(v.name, "a name")) return false;
    if (!at(text_token_kind::colon)) {
      v.type = {"bool", v.name.where};
      return true;
    }
    take();
    return name(v.type, "a type");
  }

  // The statement's keyword is taken first, then one or more comma-separated variables. Run
  // interface blocks use this too.
  bool variables(std::vector<variable_t>& list) {
    take();
    do {
      variable_t v;
      if (!variable(v)) return false;
      list.push_back(v);
    } while (comma());
    return true;
  }

  bool types(automaton_t& a) {
    take();
    do {
      name_t n;
      if (!name(n, "a type name")) return false;
      a.types.push_back(n);
    } while (comma());
    return true;
  }

  // "f(T1, T2): R"; "f(): R" has no arguments.
  bool functions(automaton_t& a) {
    take();
    do {
      function_t f;
      if (!name(f.name, "a function name") || !expect(text_token_kind::lparen, "'('")) return false;
      if (!at(text_token_kind::rparen)) {
        do {
          name_t arg;
          if (!name(arg, "an argument type")) return false;
          f.arguments.push_back(arg);
        } while (comma());
      }
      if (!expect(text_token_kind::rparen, "')'") ||
          !expect(text_token_kind::colon, "':' and the result type") ||
          !name(f.result, "the result type"))
        return false;
      a.functions.push_back(std::move(f));
    } while (comma());
    return true;
  }

  bool constants(automaton_t& a) {
    take();
    do {
      constant_t c;
      // "NAME: TYPE = VALUE". The value may be a number, a word that is not a keyword, or a quoted
      // text.
      if (!name(c.name, "a constant name") || !expect(text_token_kind::colon, "':' and a type") ||
          !name(c.type, "a type") || !expect(text_token_kind::equals, "'=' and a value"))
        return false;
      const text_token& t = peek();
      c.value_at = t.where;
      if (t.kind == text_token_kind::string) {
        c.value = t.value;
      } else if (t.kind == text_token_kind::number ||
                 (t.kind == text_token_kind::word && !text_is_keyword(t.raw))) {
        c.value = t.raw;
      } else {
        return expected("a value: a number, a word or a quoted text");
      }
      take();
      a.constants.push_back(c);
    } while (comma());
    return true;
  }

  bool actions(automaton_t& a) {
    take();
    do {
      std::string_view text;
      text_span where;
      if (!string(text, where, "an action text in quotes")) return false;
      a.actions.emplace_back(text, where);
    } while (comma());
    return true;
  }

  // "run \"path\" [module NAME] [{ input ... sensor ... output ... }]". Each line of the block
  // starts with one of those three words.
  bool run_declaration(automaton_t& a) {
    take();
    run_decl_t r;
    if (!string(r.path, r.where, "the run's file in quotes (\"lib/cycle.zem\")")) return false;
    if (at_word("module")) {
      take();
      r.has_module = true;
      if (!name(r.module, "the run's module name")) return false;
    }
    if (at(text_token_kind::lbrace)) {
      take();
      // Reaching the end of the text without '}' is caught by expected(), since "end" is not one
      // of the words allowed.
      while (!at(text_token_kind::rbrace)) {
        std::vector<variable_t>* list = nullptr;
        if (at_word("input"))
          list = &r.inputs;
        else if (at_word("sensor"))
          list = &r.sensors;
        else if (at_word("output"))
          list = &r.outputs;
        else
          return expected("'input', 'sensor', 'output' or '}' in the run's interface");
        if (!variables(*list)) return false;
      }
      take();
    }
    a.runs.push_back(std::move(r));
    return true;
  }

  // "automaton NAME [model M] { ... }" once "automaton" is taken; `ref`, when
  // given, is the run clause that holds it.
  bool inline_automaton(automaton_t& a, run_ref_t* ref) {
    auto b = std::make_unique<automaton_t>();
    // The inline automaton can have its own model clause, and its block must follow.
    if (!name(b->name, "the inline automaton's name") || !model_clause(*b)) return false;
    if (!at(text_token_kind::lbrace)) return expected("'{' and the inline automaton");
    return inline_block(a, std::move(b), ref);
  }

  // The block of inline automaton `b`, at its "{".
  bool inline_block(automaton_t& a, std::unique_ptr<automaton_t> b, run_ref_t* ref) {
    // The parent link is set before ownership moves into a.inline_automata; the pointer stays
    // valid because a owns b from then on.
    b->parent = &a;
    take();
    // The run clause is filled in before the block is read, so the state refers to the inline
    // automaton by its name.
    if (ref) {
      ref->kind = run_ref_t::by_inline;
      ref->text = b->name.text;
    }
    automaton_t& inner = *b;
    a.inline_automata.push_back(std::move(b));
    // Errors inside the block are reported and recovered there. The block itself counts as read.
    statements(inner, true);
    return true;
  }

  // --- states ---------------------------------------------------------------
  // References to actions, into the automaton's pool.
  bool action_list(automaton_t& a, bool transition, int element) {
    // Starts at the current end of the pool, with a count of 0. If a reference fails, the
    // references already pushed stay until the calling state or transition cuts the pool back.
    action_use_t use{transition, element, static_cast<std::uint32_t>(a.action_refs.size()), 0};
    do {
      const text_token& t = peek();
      action_ref_t r;
      r.where = t.where;
      if (t.kind == text_token_kind::string) {
        r.text = t.value;
        take();
      } else if (t.kind == text_token_kind::index) {
        r.by_index = true;
        if (!index(r.index)) return false;
      } else {
        return expected("an action: its text in quotes, or #N for entry N of the action table");
      }
      a.action_refs.push_back(r);
      ++use.count;
    } while (comma());
    a.action_uses.push_back(use);
    return true;
  }

  bool once(bool& seen, const text_token& t, const char* what) {
    if (seen) {
      report_.error(t.where, std::string("a second ") + what + " here");
      return false;
    }
    seen = true;
    return true;
  }

  // A state statement that does not read leaves a state without a name:
  // transitions that name it are then not reported.
  bool state(automaton_t& a, const text_span* final_at, bool region) {
    const std::size_t refs = a.action_refs.size(), uses = a.action_uses.size(),
                      runs = a.run_uses.size();
    // When reading fails, the pools are cut back to their sizes before the statement, so the
    // builder never meets references to a state that was never added.
    if (state_body(a, final_at, region)) return true;
    // Nothing of it stays.
    a.action_refs.resize(refs);
    a.action_uses.resize(uses);
    a.run_uses.resize(runs);
    a.states_broken = true;
    return false;
  }

  // A region is a state of a parallel automaton, written as such; its block
  // "{ ... }" is the automaton it runs, inline and named after it.
  bool state_body(automaton_t& a, const text_span* final_at, bool region) {
    // The number the state will get if it is added.
    const int number = static_cast<int>(a.states.size());
    // Used for kind messages: the span of "final" when given, else of the first word, later
    // replaced by the span of "kind".
    text_span where = final_at ? *final_at : peek().where;
    const text_span word_at = take().where;
    // A region can only be a state of a parallel automaton.
    if (region && !zem_is_parallel(a.model)) {
      report_.error(word_at, "a region is a state of a parallel automaton: this one is " +
                                 model_words(a.model) +
                                 " (a parallel automaton is written 'automaton NAME model "
                                 "par_automata')");
      return false;
    }
    name_t n;
    if (!name(n, region ? "the region's name" : "the state's name")) return false;
    check_quotable(report_, n.text, n.where, "a state's name");
    // Normal by default, final after "final". A final state refuses "kind" below.
    int kind = zem_kind_code(final_at ? zem_state_kind::final_state : zem_state_kind::normal);
    bool kind_seen = final_at != nullptr, runs = false, renaming_seen = false, entry = false,
         at_seen = false, diameter = false, default_seen = false;
    run_ref_t run;
    std::string_view renaming;
    text_span renaming_at;
    double x = 0.0, y = 0.0;
    while (true) {
      const text_token& t = peek();
      if (t.kind == text_token_kind::word) {
        if (t.raw == "kind") {
          if (kind_seen) {
            report_.error(t.where, final_at
                                       ? "a final state has kind 2: 'kind' cannot give it another"
                                       : "a second 'kind' here");
            return false;
          }
          kind_seen = true;
          where = take().where;
          if (!integer(kind, "the state's kind number")) return false;
          // An unknown kind is reported but reading goes on, so the state is still added with that
          // number.
          if (!zem_known_kind(zem_state_kind_of(kind)))
            report_.error(where,
                          "a .zem file holds normal (kind 1) and final (kind 2) states only");
          continue;
        }
        if (t.raw == "runs") {
          if (!once(runs, t, "'runs'")) return false;
          take();
          if (!run_ref(a, run)) return false;
          continue;
        }
        if (t.raw == "renaming") {
          if (!once(renaming_seen, t, "'renaming'")) return false;
          take();
          if (!string(renaming, renaming_at, "the renaming text in quotes")) return false;
          check_quotable(report_, renaming, renaming_at, "a renaming");
          continue;
        }
        if (t.raw == "entry") {
          if (!once(entry, t, "'entry'")) return false;
          take();
          if (!action_list(a, false, number)) return false;
          continue;
        }
        break;
      }
      // A region's "{ ... }" is an inline automaton named after the region. inline_block marks the
      // run as by_inline, and the run's span is then moved to the region's name for the builder's
      // messages.
      if (region && t.kind == text_token_kind::lbrace) {
        if (!once(runs, t, "automaton of this region")) return false;
        auto b = std::make_unique<automaton_t>();
        b->name = n;
        if (!inline_block(a, std::move(b), &run)) return false;
        run.where = n.where;
        continue;
      }
      if (t.kind != text_token_kind::annotation) break;
      if (t.value == "at") {
        if (!once(at_seen, t, "'@at'")) return false;
        take();
        if (!point(x, y)) return false;
      } else if (t.value == "diameter") {
        if (!once(diameter, t, "'@diameter'")) return false;
        const text_span at_where = take().where;
        double d = 0.0;
        if (!expect(text_token_kind::lparen, "'('") || !real(d) ||
            !expect(text_token_kind::rparen, "')'"))
          return false;
        // The diameter is kept and applied to the document here, but it is not in the .zem file,
        // hence the warning.
        a.diameters.emplace_back(number, d);
        report_.warning(
            at_where,
            "a .zem file does not keep diameters: it sizes run states after the module they run");
      } else if (t.value == "default") {
        if (!once(default_seen, t, "'@default'")) return false;
        const text_span at_where = take().where;
        std::string_view d;
        text_span d_where;
        if (!expect(text_token_kind::lparen, "'('") ||
            !string(d, d_where, "the default name in quotes") ||
            !expect(text_token_kind::rparen, "')'"))
          return false;
        a.default_names.emplace_back(number, d);
        report_.warning(at_where,
                        "a .zem file does not keep default names: every load draws them afresh");
      } else {
        report_.error(t.where, "unknown annotation of a state '@" + std::string(t.value) +
                                   "' (a state has @at, @diameter and @default)");
        return false;
      }
    }
    // A renaming without a run is kept in the state's instance, but only a warning says so.
    if (!renaming.empty() && run.kind == run_ref_t::none)
      report_.warning(
          renaming_at,
          "a .zem file keeps the renaming of a run state only: it is read back without it");
    if (run.kind != run_ref_t::none) a.run_uses.push_back({number, run});
    const std::string name_text(n.text);
    // Only a run given as #N has its number now. Runs by file or inline name keep -1 until
    // run_table calls change_ident_run.
    const zem_run_instance instance(run.kind == run_ref_t::by_index ? run.index : -1,
                                    std::string(renaming));
    // Without @at the state stands at (0, 0), and the flag of 0 below tells the layout to place
    // it.
    a.states.emplace_back(kind, &name_text, &x, &y, &instance, nullptr);
    a.state_names.push_back(n.where);
    a.given.state_position.push_back(at_seen ? 1 : 0);
    return true;
  }

  // The forms: a quoted file, #N, "automaton NAME { ... }" written in place, or a bare name of an
  // inline automaton declared elsewhere.
  bool run_ref(automaton_t& a, run_ref_t& r) {
    const text_token& t = peek();
    r.where = t.where;
    if (t.kind == text_token_kind::string) {
      r.kind = run_ref_t::by_path;
      r.text = t.value;
      take();
      return true;
    }
    if (t.kind == text_token_kind::index) {
      r.kind = run_ref_t::by_index;
      return index(r.index);
    }
    if (t.kind == text_token_kind::word && t.raw == "automaton") {
      take();
      return inline_automaton(a, &r);
    }
    if (t.kind == text_token_kind::word && !text_is_keyword(t.raw)) {
      r.kind = run_ref_t::by_inline;
      r.text = t.raw;
      take();
      return true;
    }
    return expected("what the state runs: a file in quotes, an inline automaton, or #N");
  }

  // --- transitions ----------------------------------------------------------
  // A transition's end: -1 for 'initial', the number after '#', or -1 for now
  // with the name kept for the builder.
  bool endpoint(automaton_t& a, int& end, bool source) {
    const text_token& t = peek();
    // 'initial' is allowed only before the arrow, and gives -1.
    if (t.kind == text_token_kind::word && t.raw == "initial") {
      if (!source) {
        report_.error(t.where,
                      "'initial' is where initial transitions start; a transition into no state is "
                      "written '#-1'");
        return false;
      }
      take();
      end = -1;
      return true;
    }
    if (t.kind == text_token_kind::index) return index(end);
    name_t n;
    if (!name(n, source ? "a state" : "the target state")) return false;
    // A named end is -1 for now. It is recorded under the number the transition will get, and
    // resolve_ends fills it in.
    end = -1;
    pending_ends_.push_back({static_cast<int>(a.transitions.size()), source, n});
    return true;
  }

  bool transition(automaton_t& a) {
    // Named ends wait in pending_ends_ and are kept only if the whole transition reads; a failed
    // one leaves neither ends nor action references behind.
    pending_ends_.clear();
    const std::size_t refs = a.action_refs.size(), uses = a.action_uses.size();
    if (transition_body(a)) {
      a.endpoint_uses.insert(a.endpoint_uses.end(), pending_ends_.begin(), pending_ends_.end());
      return true;
    }
    a.action_refs.resize(refs);
    a.action_uses.resize(uses);
    return false;
  }

  bool transition_body(automaton_t& a) {
    const int number = static_cast<int>(a.transitions.size());
    int from = -1, to = -1;
    if (!endpoint(a, from, true)) return false;
    if (!at(text_token_kind::arrow)) return expected("'->'");
    take();
    if (!endpoint(a, to, false)) return false;
    bool kind_seen = false, priority_seen = false, when = false, does = false, via = false,
         label = false;
    // The default is strong abort when the model's file stores kinds, and weak abort, the only
    // kind read back otherwise, when it does not.
    int kind = zem_kind_code(a.kinds_stored() ? zem_transition_kind::strong_abort
                                               : zem_transition_kind::weak_abort);
    int priority = 0;
    std::string_view condition;
    liste_reels points;
    double label_x = 0.0, label_y = 0.0;
    while (true) {
      const text_token& t = peek();
      if (t.kind == text_token_kind::word) {
        // A kind in words: its first word, its second if it has one.
        static constexpr struct {
          std::string_view first;
          const char* second;
          zem_transition_kind kind;
        } kKindWords[] = {{"strong", "abort", zem_transition_kind::strong_abort},
                          {"weak", "abort", zem_transition_kind::weak_abort},
                          {"suspension", nullptr, zem_transition_kind::suspension},
                          {"normal", "termination", zem_transition_kind::normal_termination}};
        std::optional<zem_transition_kind> words_kind;
        const char* second = nullptr;
        for (const auto& w : kKindWords) {
          if (t.raw == w.first) {
            words_kind = w.kind;
            second = w.second;
          }
        }
        if (words_kind || t.raw == "kind") {
          if (kind_seen) {
            report_.error(t.where, "a second kind here");
            return false;
          }
          kind_seen = true;
          text_span kind_at = take().where;
          if (!words_kind) {
            if (!integer(kind, "the transition's kind number")) return false;
          } else {
            kind = zem_kind_code(*words_kind);
            if (second) {
              const text_span w = peek().where;
              if (!expect_word(second)) return false;
              // The span is widened to cover both words, so the warning below underlines "strong
              // abort" as a whole.
              kind_at.length = w.offset + w.length - kind_at.offset;
            }
          }
          if (!a.kinds_stored() && zem_transition_kind_of(kind) != zem_transition_kind::weak_abort)
            report_.warning(kind_at, "the .zem file of " + model_words(a.model) +
                                         " does not keep transition kinds: this transition is read "
                                         "back as a weak abort");
          continue;
        }
        if (t.raw == "priority") {
          if (!once(priority_seen, t, "'priority'")) return false;
          take();
          if (!integer(priority, "the priority, a whole number")) return false;
          continue;
        }
        if (t.raw == "when") {
          if (!once(when, t, "'when'")) return false;
          take();
          // The parser has just taken "when" and holds no token, so the lexer's position is right
          // after it and can read the condition directly.
          text_condition c = lexer_.scan_condition();
          if (!c.ok) {
            report_.error(c.error_at, c.message);
            return false;
          }
          check_quotable(report_, c.text, c.where, "a condition");
          condition = c.text;
          // For an unquoted condition, the place where it ends is kept so that statement_end can
          // explain a word left after it.
          if (!c.quoted) last_condition_ = {true, c.text, c.where.offset + c.where.length};
          continue;
        }
        if (t.raw == "do") {
          if (!once(does, t, "'do'")) return false;
          take();
          if (!action_list(a, true, number)) return false;
          continue;
        }
        break;
      }
      if (t.kind != text_token_kind::annotation) break;
      if (t.value == "via") {
        if (!once(via, t, "'@via'")) return false;
        take();
        // @via takes one or more points, as long as a '(' follows. Each point adds x then y to the
        // flat list.
        do {
          double x = 0, y = 0;
          if (!point(x, y)) return false;
          points.push_back(x);
          points.push_back(y);
        } while (at(text_token_kind::lparen));
      } else if (t.value == "label") {
        if (!once(label, t, "'@label'")) return false;
        take();
        if (!point(label_x, label_y)) return false;
      } else {
        report_.error(t.where, "unknown annotation of a transition '@" + std::string(t.value) +
                                   "' (a transition has @via and @label)");
        return false;
      }
    }
    // Empty when there is no "when".
    const std::string condition_text(condition);
    a.transitions.emplace_back(from, to, kind, &points, &label_x, &label_y, priority,
                               &condition_text, nullptr);
    a.given.label_position.push_back(label ? 1 : 0);
    a.given.points.push_back(via ? 1 : 0);
    return true;
  }

  struct condition_tail {
    bool set = false;
    std::string_view text;
    std::size_t end = 0;
  };

  std::deque<std::string> arena_;
  text_lexer lexer_;
  reporter& report_;
  text_token current_;
  bool has_current_ = false;
  condition_tail last_condition_;
  std::vector<endpoint_use_t> pending_ends_;

 public:
  // The texts of quoted texts with escapes: the syntax tree refers to them.
  std::deque<std::string>& arena() { return arena_; }
};

// ---------------------------------------------------------------------------
// The builder

struct run_key {
  // Ordered by folder, then file, so that declarations and uses of the same file meet in the maps.
  std::string path, file;
  bool operator<(const run_key& o) const { return std::tie(path, file) < std::tie(o.path, o.file); }
};

// "lib/cycle.zem" -> ("lib", "cycle"); "cycle.zem" -> (".", "cycle").
run_key split_run_path(std::string_view p) {
  // ".zem" is removed only when present. "lib/a/b.zem" gives ("lib/a", "b"), and "lib/" gives
  // ("lib", ""), an empty file that the callers report.
  if (p.ends_with(".zem")) p.remove_suffix(4);
  const std::size_t slash = p.rfind('/');
  if (slash == std::string_view::npos) return {".", std::string(p)};
  return {std::string(p.substr(0, slash)), std::string(p.substr(slash + 1))};
}

class builder {
 public:
  builder(reporter& report, const text_read_options& options, std::vector<text_automaton>& out)
      : report_(report), options_(options), out_(out) {}

  // Builds depth-first: each automaton's entry comes before those of its inline automata. An
  // inline automaton's base is its parent's base plus "_" and its name, and its file lies in the
  // output folder. The top automaton gets an empty file name.
  void build(automaton_t& a, const std::string& base, const std::string& file) {
    // Entries are reached by index, because the vector may grow and move during the recursion.
    const std::size_t slot = out_.size();
    out_.emplace_back();
    out_[slot].name = std::string(a.name.text);
    out_[slot].file = file;
    make(a, base, out_[slot]);
    for (const auto& inner : a.inline_automata) {
      const std::string inner_base = base + "_" + std::string(inner->name.text);
      build(*inner, inner_base, options_.output_folder + "/" + inner_base + ".zem");
    }
  }

 private:
  // --- what the .zem format can hold ----------------------------------------
  void word(const name_t& n, const char* what, bool colon_follows, bool may_be_empty = false) {
    // Passes an allowed empty text, or a word that fits its place.
    if ((may_be_empty && n.text.empty()) || text_is_zem_word(n.text, colon_follows)) return;
    // The name is a word but also a section keyword: a warning, not an error, since such a name
    // can still be held.
    if (text_is_zem_word(n.text, false)) {
      // A file can hold such a name ("Input :" reads as a name and a colon),
      // but the writer puts the colon right after it.
      report_.warning(n.where,
                      "a .zem file writes " + quoted(std::string(n.text) + ":") +
                          ", which it reads as one of its keywords: the file does not read back");
      return;
    }
    std::string why;
    // The reason is chosen in order: empty, a character outside letters, digits and '_', or else
    // all digits, since text_is_zem_word needs a letter.
    if (n.text.empty())
      why = "it is empty";
    else if (n.text.find_first_not_of(kWordCharacters) != std::string_view::npos)
      why = "a .zem file writes it as a word: letters, digits and '_'";
    else
      why = "a .zem file reads digits alone as a number";
    report_.error(n.where, quoted(n.text) + " cannot be " + what + ": " + why);
  }

  liste_variables variables(const std::vector<variable_t>& list) {
    liste_variables r;
    r.reserve(list.size());
    for (const variable_t& v : list) {
      // Names are checked as followed by a colon; types may be empty.
      word(v.name, "a signal or variable name", true);
      word(v.type, "a type name", false, true);
      r.emplace_back(std::string(v.type.text), std::string(v.name.text));
    }
    return r;
  }

  // --- one automaton ----------------------------------------------------------
  void make(automaton_t& a, const std::string& base, text_automaton& out) {
    word(a.name, "an automaton's name", false);
    liste_textes types;
    for (const name_t& t : a.types) {
      word(t, "a type name", false);
      types.emplace_back(t.text);
    }
    const liste_variables inputs = variables(a.inputs);
    const liste_variables sensors = variables(a.sensors);
    const liste_variables outputs = variables(a.outputs);
    const liste_variables locals = variables(a.locals);
    const liste_variables vars = variables(a.variables);
    liste_functions functions;
    for (const function_t& f : a.functions) {
      word(f.name, "a function name", false);
      word(f.result, "a type name", false);
      liste_textes args;
      for (const name_t& arg : f.arguments) {
        word(arg, "a type name", false);
        args.emplace_back(arg.text);
      }
      functions.emplace_back(std::string(f.result.text), std::string(f.name.text), args);
    }
    liste_constants constants;
    for (const constant_t& c : a.constants) {
      word(c.type, "a type name", false);
      word(c.name, "a constant name", false, true);
      check_quotable(report_, c.value, c.value_at, "a constant's value");
      constants.emplace_back(std::string(c.type.text), std::string(c.name.text),
                             std::string(c.value));
    }
    if (a.encapsulation)
      report_.warning(a.encapsulation_at,
                      "a .zem file does not keep 'encapsulation': it is read back without it");

    // These three can report errors and change states and transitions, so they come before the
    // check that decides whether the document is made.
    const liste_progs runs = run_table(a, base);
    const liste_textes actions = action_table(a);
    resolve_ends(a);

    // Any error so far, even one in another automaton or in parsing, leaves this entry without a
    // document.
    if (report_.errors() > 0) return;
    const std::string module(a.name.text);
    auto doc = std::make_unique<zem_tpen_fichier>(&module, zem_kind_code(a.model), &types, &inputs,
                                                  &sensors, &outputs, &locals, &vars, &runs,
                                                  &functions, &constants, &actions);
    // States and transitions are moved into the document, so a holds neither afterwards.
    doc->parse_etats(std::move(a.states));
    doc->parse_transitions(std::move(a.transitions));
    if (a.encapsulation) doc->set_encapsulation();
    // The document sizes its states first; the diameters given in the text then override that size
    // for their states.
    doc->normalise_diametre_etats();
    for (const auto& [s, d] : a.diameters)
      doc->etats_mut()[static_cast<std::size_t>(s)].modif_diametre(d);
    for (const auto& [s, n] : a.default_names)
      doc->etats_mut()[static_cast<std::size_t>(s)].modif_nom_defaut(std::string(n));
    doc->update_simple_connexite();
    doc->raj_pre_post_transitions();
    out.doc = std::move(doc);
    out.given = std::move(a.given);
  }

  // Transition ends given by name.
  void resolve_ends(automaton_t& a) {
    if (a.endpoint_uses.empty()) return;
    // Marks a name that more than one state has.
    constexpr int kSeveral = -2;
    std::unordered_map<std::string_view, int> by_name;
    by_name.reserve(a.states.size());
    for (std::size_t i = 0; i < a.states.size(); ++i) {
      // The keys are views of names owned by a.states, which are not moved until make() is done
      // with this map.
      auto [it, added] = by_name.try_emplace(a.states[i].nom_ref(), static_cast<int>(i));
      if (!added) it->second = kSeveral;
    }
    for (const endpoint_use_t& e : a.endpoint_uses) {
      auto it = by_name.find(e.name.text);
      int s = -1;
      // An unresolved end stays -1; the error reported then keeps the document from being made.
      if (it == by_name.end()) {
        // A state whose statement did not read has no name to be found by.
        if (!a.states_broken) report_.error(e.name.where, "no state named " + quoted(e.name.text));
      } else if (it->second == kSeveral) {
        several_states(a, e.name);
      } else {
        s = it->second;
      }
      zem_tpen_transition& t = a.transitions[static_cast<std::size_t>(e.transition)];
      if (e.source)
        t.modif_ident_etat_amont(s);
      else
        t.modif_ident_etat_aval(s);
    }
  }

  // Lists every state with the name, using the first number in the error. For "A" on states 2 and
  // 5: "'A' names 2 states (#2, #5): refer to one by its number, as #2", with a note at each
  // declaration.
  void several_states(const automaton_t& a, const name_t& n) {
    std::vector<int> states;
    for (std::size_t i = 0; i < a.states.size(); ++i)
      if (a.states[i].nom_ref() == n.text) states.push_back(static_cast<int>(i));
    std::string numbers;
    for (int k : states) numbers += (numbers.empty() ? "#" : ", #") + std::to_string(k);
    report_.error(n.where, quoted(n.text) + " names " + std::to_string(states.size()) +
                               " states (" + numbers + "): refer to one by its number, as #" +
                               std::to_string(states.front()));
    for (int k : states)
      report_.note(a.state_names[static_cast<std::size_t>(k)],
                   "state #" + std::to_string(k) + " is declared here");
  }

  // The run table: the declared runs in order, then one for each file or
  // inline automaton that a state runs and no declaration names, in the order
  // of the states.
  liste_progs run_table(automaton_t& a, const std::string& base) {
    liste_progs table;
    // Each file key maps to the table numbers of every declaration that names it. More than one
    // makes a use by file ambiguous.
    std::map<run_key, std::vector<int>> declared;
    for (const run_decl_t& r : a.runs) {
      check_quotable(report_, r.path, r.where, "a run's file");
      const run_key key = split_run_path(r.path);
      // Without a module clause, the module is the file's name, placed at the declaration.
      const name_t module = r.has_module ? r.module : name_t{key.file, r.where};
      if (!r.has_module && key.file.empty()) {
        report_.error(r.where, "this run names no file: give it a module name with 'module NAME'");
      } else {
        file_word(key.file, r.where);
        word(module, "a run's module name", true);
      }
      if (!r.sensors.empty())
        report_.warning(
            r.where,
            "a .zem file does not keep the sensors of a run: they are read back without them");
      // Recorded before the entry is added, so it is the new entry's number.
      declared[key].push_back(static_cast<int>(table.size()));
      table.emplace_back(key.path, key.file, std::string(module.text), variables(r.inputs),
                         variables(r.sensors), variables(r.outputs));
    }
    std::map<run_key, int> implicit;
    for (const run_use_t& use : a.run_uses) {
      const run_ref_t& ref = use.ref;
      // A run given by number already has its number from the parser.
      if (ref.kind == run_ref_t::by_index) continue;  // set as read
      run_key key;
      std::string module;
      if (ref.kind == run_ref_t::by_inline) {
        const automaton_t* def = find_inline(a, ref.text);
        if (!def) {
          report_.error(ref.where, "no inline automaton named " + quoted(ref.text) +
                                       " (a file to run is written in quotes: \"lib/" +
                                       std::string(ref.text) + ".zem\")");
          continue;
        }
        // With no output file an inline automaton cannot be written; check_inline reports that, so
        // it is not reported again here.
        if (options_.output_base.empty()) continue;  // reported with the inline automaton
        // The key the inline automaton's own file gets: the output folder and the base from
        // inline_base, the same name that build() gives it.
        key = {options_.output_folder, inline_base(a, *def, base)};
        module = std::string(def->name.text);
      } else {
        check_quotable(report_, ref.text, ref.where, "a run's file");
        key = split_run_path(ref.text);
        module = key.file;
      }
      // A use matches a single declaration first, then an entry already added for an earlier use,
      // and only then adds an entry of its own.
      int k = -1;
      if (auto it = declared.find(key); it != declared.end()) {
        if (it->second.size() > 1) {
          report_.error(ref.where, std::to_string(it->second.size()) + " run declarations name " +
                                       quoted(ref.text) +
                                       ": refer to one by its number, as runs #" +
                                       std::to_string(it->second.front()));
          for (int d : it->second)
            report_.note(a.runs[static_cast<std::size_t>(d)].where,
                         "run #" + std::to_string(d) + " is declared here");
          continue;
        }
        k = it->second.front();
      } else if (auto found = implicit.find(key); found != implicit.end()) {
        k = found->second;
      } else {
        if (key.file.empty()) {
          report_.error(ref.where, "this run names no file: declare it with 'run \"" +
                                       std::string(ref.text) + "\" module NAME'");
          continue;
        }
        // The file's name is the run's module name too, which must be a
        // word as any module name.
        if (ref.kind == run_ref_t::by_path)
          word(name_t{key.file, ref.where}, "a run's module name (the name of the file it runs)", true);
        k = static_cast<int>(table.size());
        implicit.emplace(key, k);
        table.emplace_back(key.path, key.file, module, liste_variables(), liste_variables(),
                           liste_variables());
      }
      a.states[static_cast<std::size_t>(use.state)].change_ident_run(k);
    }
    return table;
  }

  // A run's file name is written unquoted; a loaded file may hold one that is
  // not a word (from the old one-text run form), and is then written as the
  // format's writer writes it.
  void file_word(const std::string& file, text_span where) {
    // Only a warning: the name is still written.
    if (!text_is_zem_word(file, true))
      report_.warning(where, "the file name " + quoted(file) +
                                 " is not a word: the .zem file that names it does not read back");
  }

  static const automaton_t* find_inline(const automaton_t& a, std::string_view name) {
    // Searches the automaton and then each one around it, so the nearest declaration with that
    // name wins.
    for (const automaton_t* scope = &a; scope; scope = scope->parent)
      for (const auto& def : scope->inline_automata)
        if (def->name.text == name) return def.get();
    return nullptr;
  }

  // The base name of the file of inline automaton `def`, held by `a` or by
  // an automaton around it; `base` is `a`'s own.
  static std::string inline_base(const automaton_t& a, const automaton_t& def, std::string base) {
    // Removes "_" and the name of each automaton from a out to def's parent, giving the parent's
    // base. With top base "out", inside inline A (base "out_A") a run of the top-level B removes
    // "_A" and gives "out_B".
    for (const automaton_t* scope = &a; scope != def.parent; scope = scope->parent)
      base.resize(base.size() - scope->name.text.size() - 1);  // "_" + its name
    return base + "_" + std::string(def.name.text);
  }

  // The action table: the declared texts in order, then every text that an
  // action refers to and the table does not hold yet, in the order of the
  // text. Gives every state and transition its action list.
  liste_textes action_table(automaton_t& a) {
    liste_textes table;
    // Maps each text to its first table entry. A text declared twice keeps both entries, but every
    // reference goes to the first.
    std::unordered_map<std::string_view, int> first;
    for (const auto& [text, where] : a.actions) {
      check_quotable(report_, text, where, "an action");
      first.try_emplace(text, static_cast<int>(table.size()));
      table.emplace_back(text);
    }
    // Uses come in text order, so texts that were not declared join the table in the order they
    // are first referred to.
    for (const action_use_t& use : a.action_uses) {
      liste_ident& list = use.transition
                              ? a.transitions[static_cast<std::size_t>(use.element)].actions_mut()
                              : a.states[static_cast<std::size_t>(use.element)].actions_mut();
      list.reserve(use.count);
      for (std::uint32_t k = use.first; k < use.first + use.count; ++k) {
        const action_ref_t& r = a.action_refs[k];
        // A #N reference is put in as written.
        if (r.by_index) {
          list.push_back(r.index);
          continue;
        }
        check_quotable(report_, r.text, r.where, "an action");
        auto [it, added] = first.try_emplace(r.text, static_cast<int>(table.size()));
        if (added) table.emplace_back(r.text);
        list.push_back(it->second);
      }
    }
    return table;
  }

  reporter& report_;
  const text_read_options& options_;
  std::vector<text_automaton>& out_;
};

// Inline automata: names that are words of the format, unique in their
// automaton, and an output file to put them beside.
void check_inline(const automaton_t& a, const text_read_options& options, const std::string& base,
                  reporter& report) {
  std::map<std::string_view, const automaton_t*> seen;
  for (const auto& def : a.inline_automata) {
    // The same base that build() gives this automaton, so the checks match the files it will
    // write.
    const std::string file = base + "_" + std::string(def->name.text);
    // Each inline automaton is reported when there is no output file, since it is written beside
    // it.
    if (options.output_base.empty()) {
      report.error(def->name.where,
                   "the inline automaton " + quoted(def->name.text) +
                       " is written to a file of its own beside the output: give an output file");
    } else if (!text_is_zem_word(def->name.text, true)) {
      report.error(def->name.where,
                   quoted(def->name.text) +
                       " cannot be an inline automaton's name: it names a module and a file "
                       "(letters, digits and '_')");
    } else if (!text_is_zem_word(file, true)) {
      report.error(def->name.where,
                   "the file of this inline automaton would be named " + quoted(file) +
                       ", which a .zem run declaration cannot name: name the output file "
                       "with letters, digits and '_'");
    }
    // A second inline automaton of the same name in the same automaton gets an error and a note at
    // the first.
    auto [it, added] = seen.emplace(def->name.text, def.get());
    if (!added) {
      report.error(def->name.where, "a second inline automaton named " + quoted(def->name.text) +
                                        " in this automaton (its file would be the same)");
      report.note(it->second->name.where, "the first one is here");
    }
    // Checks the inline automata inside this one, with its own base.
    check_inline(*def, options, file, report);
  }
}

}  // namespace

bool text_drawing_given::complete() const {
  // Empty lists count as complete, so an automaton with no states or transitions needs no layout.
  auto all = [](const std::vector<char>& v) {
    return std::all_of(v.begin(), v.end(), [](char c) { return c != 0; });
  };
  // Drawn points are not needed: a straight line has none.
  return all(state_position) && all(label_position);
}

bool text_is_zem_word(std::string_view name, bool colon_follows) {
  if (name.empty()) return false;
  // Letters, digits and '_' only, with at least one non-digit: "12" is refused, "_" and "a1" pass.
  // Section words are refused only when a colon follows: "Input" fails as a name before a colon
  // but passes elsewhere.
  bool letter = false;
  for (char c : name) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit && !(c >= 'A' && c <= 'Z') && !(c >= 'a' && c <= 'z') && c != '_') return false;
    letter = letter || !digit;
  }
  if (!letter) return false;
  if (colon_follows)
    for (std::string_view w : kZemSectionWords)
      if (name == w) return false;
  return true;
}

text_read_result text_read(std::string_view source, const text_read_options& options) {
  text_read_result result;
  reporter report(source, result.diagnostics);
  parser p(source, report);
  std::unique_ptr<automaton_t> top = p.file();
  // Past the error cap nothing more is checked or built: the text was not read in full.
  if (!report.full()) {
    check_inline(*top, options, options.output_base, report);
    builder b(report, options, result.automata);
    b.build(*top, options.output_base, std::string());
  }
  // Adds the "too many errors" note once when the cap was reached, before the sort puts everything
  // in text order.
  report.stop();
  report.finish();
  // When the result is not ok, no automaton is returned, even those whose documents were made.
  if (!result.ok()) result.automata.clear();
  return result;
}
