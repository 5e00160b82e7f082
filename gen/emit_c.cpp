// The C99 code of a model: PREFIX.h, PREFIX.c and, with the harness,
// PREFIX_main.c.
#include <algorithm>
#include <cctype>
#include <string>

#include "gen/emit.h"
#include "gen/names.h"

namespace {

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string number(std::size_t n) { return std::to_string(n); }

// States a function of the step takes.
constexpr std::size_t kBlock = 64;

// The smallest unsigned type of C that holds `most`.
const char* unsigned_type(unsigned long most) {
  if (most <= 255) return "unsigned char";
  if (most <= 65535) return "unsigned short";
  return "unsigned long";
}

class c_writer {
 public:
  c_writer(const gen_model& m, const gen_emit_options& o)
      : m_(m), o_(o), p_(o.prefix), u_(upper(o.prefix)) {
    for (std::size_t i = 0; i < m.signals.size(); ++i)
      signal_id_.push_back(p_ + "_in" + number(i) + "_" + gen_identifier_part(m.signals[i]));
    for (std::size_t i = 0; i < m.actions.size(); ++i) {
      std::string part = gen_identifier_part(m.actions[i]);
      action_id_.push_back(p_ + "_out" + number(i) + (part.empty() ? "" : "_" + part));
    }
    for (std::size_t i = 0; i < m.states.size(); ++i) {
      std::string part = gen_identifier_part(m.states[i].configuration);
      state_id_.push_back("s" + number(i) + (part.empty() ? "" : "_" + part));
    }
    unsigned most = 1;
    for (unsigned k : m.most) most = std::max(most, k);
    count_type_ = unsigned_type(most);
    state_type_ = m.states.size() <= 65535 ? "unsigned int" : "unsigned long";
  }

  std::vector<zem_gen_file> files() {
    std::vector<zem_gen_file> r;
    r.push_back({p_ + ".h", header()});
    r.push_back({p_ + ".c", source()});
    if (o_.harness) r.push_back({p_ + "_main.c", harness()});
    return r;
  }

 private:
  // The opening comment of every file: what it is, what made it, from what.
  std::string banner(const std::string& name, const std::string& what) const {
    return "/*\n" + gen_wrap(name + ": " + what, " * ") + " *\n" +
           gen_wrap(gen_made_by(m_, o_), " * ") + " */\n";
  }

  // A text as an expression of type const char *: a string literal, or for
  // a text too long for one, the name of an array defined in `arrays`.
  std::string text(const std::string& t, const std::string& array_name, std::string& arrays) const {
    if (t.size() <= kGenLongestCString) return gen_c_string(t);
    arrays += "static const char " + array_name + "[] = {";
    for (std::size_t i = 0; i < t.size(); ++i) {
      arrays += (i % 16 == 0) ? "\n  " : " ";
      arrays += gen_c_char(static_cast<unsigned char>(t[i])) + ",";
    }
    arrays += "\n  0\n};\n";
    return array_name;
  }

  std::string header() const {
    const std::string guard = u_ + "_H_INCLUDED";
    std::string r = banner(p_ + ".h", "the interface of " + p_ + ".c, the automaton of " +
                                          gen_comment(m_.file) + " as C99 code.");
    r += fill(R"C(
/*
 * One instant at a time, as zem sim reads the model. The caller keeps
 *
 *   @_state s;
 *       where the automaton is;
 *   unsigned char present[@U_SIGNALS];
 *       present[i] nonzero when signal i is present in the instant;
 *   @_count count[@U_ACTIONS];
 *       count[k]: how many times action text k was performed.
 *
 * and calls
 *
 *   @_reset(&s, count);
 *       to enter the automaton (count: the start outputs);
 *   @_step(&s, present, count);
 *       once an instant (count: the outputs of the instant);
 *   @_configuration(&s, NULL);
 *       for the active configuration as text, as zem sim prints it.
 *
 * @_step allocates nothing and calls nothing; it takes time in proportion
 * to the transitions leaving the active state (and the clearing of the
 * counts). Where several outcomes are possible in one instant, it takes the
 * one zem sim --first takes: the first in the order zem sim lists them.
)C");
    if (m_.signals.empty()) r += " *\n * This automaton reads no signal: present may be NULL.\n";
    if (m_.actions.empty()) r += " *\n * This automaton performs no action: count may be NULL.\n";
    r += " */\n";
    r += "#ifndef " + guard + "\n#define " + guard + "\n\n#include <stddef.h>\n\n";
    r += "#define " + u_ + "_SIGNALS " + number(m_.signals.size()) + "\n";
    r += "#define " + u_ + "_ACTIONS " + number(m_.actions.size()) + "\n";
    r += "#define " + u_ + "_STATES " + number(m_.states.size()) + "\n\n";
    if (!m_.signals.empty()) {
      r += "/* The signals the conditions read: places in the presence array. */\nenum " + p_ +
           "_signal {\n";
      for (std::size_t i = 0; i < m_.signals.size(); ++i)
        r += "  " + signal_id_[i] + " = " + number(i) + (i + 1 < m_.signals.size() ? "," : "") +
             "\n";
      r += "};\n\n";
    }
    if (!m_.actions.empty()) {
      r += "/* The action texts, in the order of their bytes: places in the counts. */\nenum " +
           p_ + "_action {\n";
      for (std::size_t i = 0; i < m_.actions.size(); ++i)
        r += "  " + action_id_[i] + " = " + number(i) + (i + 1 < m_.actions.size() ? "," : "") +
             " /* " + gen_comment(m_.actions[i]) + " */\n";
      r += "};\n\n";
    }
    r += "/* A count of one action in one instant (at most " + number(most()) + " here). */\n";
    r += "typedef " + count_type_ + " " + p_ + "_count;\n\n";
    r += "/* Where the automaton is: set by " + p_ + "_reset, moved by " + p_ + "_step. */\n";
    r += "typedef struct " + p_ + "_state {\n  " + state_type_ + " state; /* the active state, below " +
         u_ + "_STATES */\n} " + p_ + "_state;\n\n";
    r += "/* The names of the signals and the action texts, by place, then NULL. An\n"
         " * action text may hold a zero byte: its length is in " + p_ + "_action_length. */\n";
    r += "extern const char *const " + p_ + "_signal_name[" + u_ + "_SIGNALS + 1];\n";
    r += "extern const char *const " + p_ + "_action_text[" + u_ + "_ACTIONS + 1];\n";
    r += "extern const size_t " + p_ + "_action_length[" + u_ + "_ACTIONS + 1];\n\n";
    r += "/* Enters the automaton: s is at its initial state, count[k] is how many\n"
         " * times action text k was performed by entering it. */\n";
    r += "void " + p_ + "_reset(" + p_ + "_state *s, " + p_ + "_count *count);\n\n";
    r += "/* One instant: present[i] nonzero when signal i is present; count[k] is\n"
         " * how many times action text k was performed in the instant. */\n";
    r += "void " + p_ + "_step(" + p_ + "_state *s, const unsigned char *present, " + p_ +
         "_count *count);\n\n";
    r += "/* The active configuration as zem sim prints it (\"Working > Fill\"), ended\n"
         " * by a zero byte; its length in *length unless length is NULL. */\n";
    r += "const char *" + p_ + "_configuration(const " + p_ + "_state *s, size_t *length);\n\n";
    r += "#endif /* " + guard + " */\n";
    return r;
  }

  unsigned most() const {
    unsigned most = 0;
    for (unsigned k : m_.most) most = std::max(most, k);
    return most;
  }

  std::string fill(std::string r) const {
    std::string out;
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (r.compare(i, 6, "@BLOCK") == 0) {
        out += number(kBlock);
        i += 5;
      } else if (r[i] == '@') {
        if (i + 1 < r.size() && r[i + 1] == 'U') {
          out += u_;
          ++i;
        } else {
          out += p_;
        }
      } else {
        out += r[i];
      }
    }
    return out;
  }

  std::string present(const std::string& name) const {
    const auto it = std::lower_bound(m_.signals.begin(), m_.signals.end(), name);
    return "present[" + signal_id_[static_cast<std::size_t>(it - m_.signals.begin())] + "]";
  }

  std::string condition_of(const gen_outcome& o) const {
    std::vector<const condition*> any;
    for (int k : o.transitions) any.push_back(&m_.transitions[static_cast<std::size_t>(k)].cond);
    return gen_expression_any(any, [this](const std::string& n) { return present(n); });
  }

  // The assignments of the counts of `outputs` (ascending, repeated).
  std::string counts(const std::vector<int>& outputs, const std::string& indent) const {
    std::string r;
    for (std::size_t i = 0; i < outputs.size();) {
      std::size_t j = i;
      while (j < outputs.size() && outputs[j] == outputs[i]) ++j;
      r += indent + "count[" + action_id_[static_cast<std::size_t>(outputs[i])] +
           "] = " + number(j - i) + ";\n";
      i = j;
    }
    return r;
  }

  std::string clear_counts() const {
    if (m_.actions.empty()) return "  (void)count;\n";
    return "  for (k = 0; k < " + u_ + "_ACTIONS; ++k)\n    count[k] = 0;\n";
  }

  std::string transition_comment(int k, const std::string& indent) const {
    return indent + "/* t" + number(static_cast<std::size_t>(k)) + ": " +
           gen_comment(m_.transitions[static_cast<std::size_t>(k)].origin) + " */\n";
  }

  // The case of state s in the switch of its block: its outcomes in the
  // order zem sim lists them, the first whose condition holds taken.
  std::string step_case(std::size_t s, bool& reads, bool& counts_used) const {
    const gen_state& st = m_.states[s];
    std::string r = "  case " + state_id_[s] + ": /* " + gen_comment(st.configuration) + ": " +
                    gen_comment(st.origin) + (st.reached ? "" : ", never reached from the start") +
                    " */\n";
    bool always = false;
    for (const gen_outcome& o : st.outcomes) {
      if (always) {
        r += "    /* Also possible in the same instants, never taken first:";
        for (int k : o.transitions) r += " t" + number(static_cast<std::size_t>(k));
        r += " */\n";
        continue;
      }
      for (int k : o.transitions) r += transition_comment(k, "    ");
      const std::string cond = condition_of(o);
      const std::string indent = cond == "1" ? "    " : "      ";
      const std::string then = counts(o.outputs, indent) + indent + "s->state = " +
                               state_id_[static_cast<std::size_t>(o.target)] + ";\n" + indent +
                               "return;\n";
      counts_used = counts_used || !o.outputs.empty();
      if (cond == "1") {
        r += then;
        always = true;
        continue;
      }
      reads = true;
      r += "    if (" + cond + ") {\n" + then + "    }\n";
    }
    if (!always) r += st.outcomes.empty() ? "    return; /* no way out */\n" : "    return;\n";
    return r;
  }

  // States [first, first + kBlock): one function, a case each.
  std::string step_block(std::size_t first) const {
    const std::size_t last = std::min(first + kBlock, m_.states.size());
    bool reads = false, counts_used = false;
    std::string cases;
    for (std::size_t s = first; s < last; ++s) cases += step_case(s, reads, counts_used);
    std::string r = "/* States " + number(first) + " to " + number(last - 1) + ". */\n";
    r += "static void " + block_name(first) + "(" + p_ + "_state *s, const unsigned char *present, " +
         p_ + "_count *count)\n{\n";
    if (!reads) r += "  (void)present;\n";
    if (!counts_used) r += "  (void)count;\n";
    r += "  switch (s->state) {\n" + cases + "  default:\n    return;\n  }\n}\n\n";
    return r;
  }

  std::string block_name(std::size_t first) const {
    return m_.states.size() <= kBlock ? std::string("step_states") : "step_states_" + number(first);
  }

  std::string source() const {
    std::string r = banner(p_ + ".c", "the automaton of " + gen_comment(m_.file) + " as C99 code.");
    r += "\n#include \"" + p_ + ".h\"\n\n";
    std::string arrays, table;
    table += "const char *const " + p_ + "_signal_name[" + u_ + "_SIGNALS + 1] = {\n";
    for (const std::string& n : m_.signals) table += "  " + gen_c_string(n) + ",\n";
    table += "  NULL\n};\n\n";
    table += "const char *const " + p_ + "_action_text[" + u_ + "_ACTIONS + 1] = {\n";
    for (std::size_t i = 0; i < m_.actions.size(); ++i)
      table += "  " + text(m_.actions[i], "action_text_" + number(i), arrays) + ",\n";
    table += "  NULL\n};\n\n";
    table += "const size_t " + p_ + "_action_length[" + u_ + "_ACTIONS + 1] = {\n";
    for (const std::string& a : m_.actions) table += "  " + number(a.size()) + ",\n";
    table += "  0\n};\n\n";

    r += "/* The states: one per configuration of the model. */\nenum state {\n";
    for (std::size_t i = 0; i < m_.states.size(); ++i)
      r += "  " + state_id_[i] + (i + 1 < m_.states.size() ? "," : "") + "\n";
    r += "};\n\n";

    std::string config = "static const char *const configuration_text[" + u_ + "_STATES] = {\n";
    for (std::size_t i = 0; i < m_.states.size(); ++i)
      config += "  " + text(m_.states[i].configuration, "configuration_" + number(i), arrays) +
                (i + 1 < m_.states.size() ? "," : "") + "\n";
    config += "};\n\nstatic const size_t configuration_length[" + u_ + "_STATES] = {\n";
    for (std::size_t i = 0; i < m_.states.size(); ++i)
      config += "  " + number(m_.states[i].configuration.size()) +
                (i + 1 < m_.states.size() ? "," : "") + "\n";
    config += "};\n\n";
    r += arrays + table + config;

    r += "/* A case for each state: its outcomes in the order zem sim lists them, the\n"
         " * first whose condition holds taken. */\n";
    if (m_.states.size() > kBlock)
      r += "/* The states come in blocks of " + number(kBlock) +
           ", one function each: compilers take a few\n"
           " * large functions much faster than many small ones, and one huge one\n"
           " * slower still. */\n";
    r += "\n";
    for (std::size_t first = 0; first < m_.states.size(); first += kBlock) r += step_block(first);
    const bool blocks = m_.states.size() > kBlock;
    if (blocks) {
      r += "typedef void step_function(" + p_ + "_state *s, const unsigned char *present, " + p_ +
           "_count *count);\n\n";
      r += "static step_function *const step_of_block[(" + u_ + "_STATES + " + number(kBlock - 1) +
           ") / " + number(kBlock) + "] = {\n";
      for (std::size_t first = 0; first < m_.states.size(); first += kBlock)
        r += "  " + block_name(first) + (first + kBlock < m_.states.size() ? "," : "") + "\n";
      r += "};\n\n";
    }

    const std::string k_decl = m_.actions.empty() ? "" : "  unsigned int k;\n\n";
    r += "void " + p_ + "_reset(" + p_ + "_state *s, " + p_ + "_count *count)\n{\n" + k_decl;
    r += clear_counts();
    r += "  /* The start: " + gen_comment(m_.start_origin) + " */\n";
    r += counts(m_.start_outputs, "  ");
    r += "  s->state = " + state_id_[static_cast<std::size_t>(m_.initial)] + ";\n}\n\n";

    r += "void " + p_ + "_step(" + p_ + "_state *s, const unsigned char *present, " + p_ +
         "_count *count)\n{\n" + k_decl;
    r += clear_counts();
    r += blocks ? "  if (s->state < " + u_ + "_STATES)\n    step_of_block[s->state / " +
                      number(kBlock) + "](s, present, count);\n}\n\n"
                : std::string("  step_states(s, present, count);\n}\n\n");

    r += "const char *" + p_ + "_configuration(const " + p_ + "_state *s, size_t *length)\n{\n";
    r += "  if (s->state >= " + u_ + "_STATES) {\n    if (length != NULL)\n      *length = 0;\n"
         "    return \"\";\n  }\n";
    r += "  if (length != NULL)\n    *length = configuration_length[s->state];\n";
    r += "  return configuration_text[s->state];\n}\n";
    return r;
  }

  // ---------------------------------------------------------------------
  // The harness

  std::string harness() const {
    std::string r = banner(p_ + "_main.c",
                           "runs " + p_ + ".c on instants and prints what zem sim --first prints.");
    // Every outcome of every state, numbered in order.
    std::size_t outcomes = 0, outputs = 0, widest = 1;
    for (const gen_state& st : m_.states) {
      outcomes += st.outcomes.size();
      widest = std::max(widest, st.outcomes.size());
      for (const gen_outcome& o : st.outcomes) outputs += o.outputs.size();
    }
    r += fill(R"C(
/*
 * @_sim [FILE]
 *
 * Reads instants from FILE (or standard input when there is none, or it is
 * "-"), one a line as zem sim reads them, and prints on standard output what
 * zem sim --first prints for the model; its messages on standard error are
 * zem sim's, word for word, and so is its exit status (0 every instant run,
 * 1 a bad instant line, 2 the instants or the output could not be read or
 * written). Where several outcomes are possible it lists them all, and
 * checks that @_step took the first; a step that did not ends it with
 * status 3.
 */

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "@.h"

)C");
    r += "#define OUTCOMES " + number(outcomes) + "\n#define OUTPUTS " + number(outputs) +
         "\n#define WIDEST " + number(widest) + " /* most outcomes of one state */\n\n";
    std::string arrays, body;
    body += "/* The configuration each state stands for. */\n";
    body += "static const char *const configuration_text[" + u_ + "_STATES] = {\n";
    for (std::size_t i = 0; i < m_.states.size(); ++i)
      body += "  " + text(m_.states[i].configuration, "configuration_" + number(i), arrays) + ",\n";
    body += "};\n\nstatic const size_t configuration_length[" + u_ + "_STATES] = {\n";
    for (const gen_state& st : m_.states) body += "  " + number(st.configuration.size()) + ",\n";
    body += "};\n\n";
    body += "/* Outcome k enters state outcome_target[k] and performs the actions\n"
            " * output_action[outcome_first[k]] to output_action[outcome_first[k + 1] - 1]. */\n";
    std::string target = "static const unsigned long outcome_target[OUTCOMES + 1] = {\n";
    std::string first = "static const unsigned long outcome_first[OUTCOMES + 2] = {\n";
    std::string action = "static const unsigned long output_action[OUTPUTS + 1] = {\n";
    std::size_t at = 0;
    for (const gen_state& st : m_.states)
      for (const gen_outcome& o : st.outcomes) {
        target += "  " + number(static_cast<std::size_t>(o.target)) + ",\n";
        first += "  " + number(at) + ",\n";
        for (int a : o.outputs) action += "  " + number(static_cast<std::size_t>(a)) + ",\n";
        at += o.outputs.size();
      }
    body += target + "  0\n};\n\n" + first + "  " + number(at) + ",\n  0\n};\n\n" + action +
            "  0\n};\n\n";

    body += "/* The outcomes possible in each state: their numbers in list, in the order\n"
            " * zem sim lists them; how many. */\n\n";
    std::size_t next = 0;
    for (std::size_t first = 0; first < m_.states.size(); first += kBlock) {
      const std::size_t last = std::min(first + kBlock, m_.states.size());
      std::string cases;
      bool reads = false, any = false;
      for (std::size_t s = first; s < last; ++s) {
        const gen_state& st = m_.states[s];
        if (st.outcomes.empty()) continue;
        cases += "  case " + number(s) + ":\n";
        for (const gen_outcome& o : st.outcomes) {
          std::string t;
          for (int k : o.transitions) t += " t" + number(static_cast<std::size_t>(k));
          const std::string cond = condition_of(o);
          reads = reads || cond != "1";
          any = true;
          if (cond == "1") {
            cases += "    list[n++] = " + number(next++) + "; /*" + t + " */\n";
          } else {
            cases += "    if (" + cond + ") /*" + t + " */\n      list[n++] = " + number(next++) + ";\n";
          }
        }
        cases += "    break;\n";
      }
      body += "static unsigned long possible_" + number(first) +
              "(unsigned long state, const unsigned char *present, unsigned long *list)\n{\n"
              "  unsigned long n = 0;\n\n";
      if (!reads) body += "  (void)present;\n";
      if (!any) body += "  (void)list;\n";
      body += "  switch (state) {\n" + cases + "  default:\n    break;\n  }\n  return n;\n}\n\n";
    }
    body += "typedef unsigned long possible_function(unsigned long state, const unsigned char *present,\n"
            "                                        unsigned long *list);\n\n";
    body += "static possible_function *const possible_in_block[(" + u_ + "_STATES + " +
            number(kBlock - 1) + ") / " + number(kBlock) + "] = {\n";
    for (std::size_t first = 0; first < m_.states.size(); first += kBlock)
      body += "  possible_" + number(first) + (first + kBlock < m_.states.size() ? "," : "") + "\n";
    body += "};\n\n";
    body += "/* What zem sim says when it loads the model. */\nstatic const char *const load_message[] = {\n";
    std::string lengths = "static const size_t load_message_length[] = {\n";
    for (std::size_t i = 0; i < m_.load_messages.size(); ++i) {
      body += "  " + text(m_.load_messages[i] + "\n", "load_message_" + number(i), arrays) + ",\n";
      lengths += "  " + number(m_.load_messages[i].size() + 1) + ",\n";
    }
    body += "  NULL\n};\n\n" + lengths + "  0\n};\n";
    r += arrays + body;
    r += fill(kHarnessMain);
    return r;
  }

  static constexpr const char* kHarnessMain = R"C(
/* ------------------------------------------------------------------------
 * Reading instants and printing them, as zem sim does.
 */

static const char *input_name = "standard input";

/* A line read, of any length. */
static unsigned char *line;
static size_t line_size, line_room;

static void out_of_memory(void)
{
  fputs("@_sim: out of memory\n", stderr);
  exit(2);
}

/* 1 when a line was read (without its newline), 0 at the end. */
static int read_line(FILE *in)
{
  int c = getc(in);

  line_size = 0;
  if (c == EOF)
    return 0;
  while (c != EOF && c != '\n') {
    if (line_size == line_room) {
      size_t room = line_room ? 2 * line_room : 256;
      unsigned char *bigger = realloc(line, room);
      if (bigger == NULL)
        out_of_memory();
      line = bigger;
      line_room = room;
    }
    line[line_size++] = (unsigned char)c;
    c = getc(in);
  }
  return 1;
}

static int is_blank(unsigned char c)
{
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f' || c == ',';
}

static int is_word_byte(unsigned char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

static int same(const unsigned char *a, size_t na, const char *b)
{
  return na == strlen(b) && memcmp(a, b, na) == 0;
}

/* A word of letters, digits and '_' that is not a keyword of the conditions. */
static int is_signal_name(const unsigned char *w, size_t n)
{
  size_t i;

  if (n == 0)
    return 0;
  for (i = 0; i < n; ++i)
    if (!is_word_byte(w[i]))
      return 0;
  return !(same(w, n, "and") || same(w, n, "or") || same(w, n, "not") || same(w, n, "true") ||
           same(w, n, "false"));
}

/* The place of a signal among @_signal_name (in the order of their bytes), or -1. */
static long signal_place(const unsigned char *w, size_t n)
{
  long low = 0, high = @U_SIGNALS - 1;

  while (low <= high) {
    long mid = low + (high - low) / 2;
    const char *name = @_signal_name[mid];
    size_t length = strlen(name);
    int c = memcmp(w, name, n < length ? n : length);
    if (c == 0)
      c = n < length ? -1 : n > length ? 1 : 0;
    if (c == 0)
      return mid;
    if (c < 0)
      high = mid - 1;
    else
      low = mid + 1;
  }
  return -1;
}

static void print_text(const char *text, size_t length)
{
  fwrite(text, 1, length, stdout);
}

static void print_quoted(unsigned long action)
{
  putchar('"');
  print_text(@_action_text[action], @_action_length[action]);
  putchar('"');
}

/* "(none)", or every text performed, quoted, in the order of their bytes. */
static void print_counts(const @_count *count)
{
  unsigned long k, i, printed = 0;

  for (k = 0; k != @U_ACTIONS; ++k)
    for (i = 0; i < count[k]; ++i) {
      if (printed++)
        putchar(' ');
      print_quoted(k);
    }
  if (printed == 0)
    fputs("(none)", stdout);
}

static void print_outcome_outputs(unsigned long outcome)
{
  unsigned long i;

  if (outcome_first[outcome] == outcome_first[outcome + 1])
    fputs("(none)", stdout);
  for (i = outcome_first[outcome]; i < outcome_first[outcome + 1]; ++i) {
    if (i > outcome_first[outcome])
      putchar(' ');
    print_quoted(output_action[i]);
  }
}

static void print_configuration(unsigned long state)
{
  print_text(configuration_text[state], configuration_length[state]);
}

/* Flushes what the instant printed; a failure ends the run as zem sim's. */
static void flush_output(void)
{
  if (fflush(stdout) != 0 || ferror(stdout)) {
    fputs("ERROR about writing file : <standard output>\n", stderr);
    exit(2);
  }
}

/* The step took the first possible outcome: the state it entered and the
 * counts it gave are that outcome's. */
static void check_step(const @_state *s, unsigned long before, const @_count *count,
                       const unsigned long *list, unsigned long n)
{
  unsigned long expected[@U_ACTIONS + 1];
  unsigned long k, i, target = n ? outcome_target[list[0]] : before;

  for (k = 0; k != @U_ACTIONS; ++k)
    expected[k] = 0;
  if (n)
    for (i = outcome_first[list[0]]; i < outcome_first[list[0] + 1]; ++i)
      ++expected[output_action[i]];
  for (k = 0; k != @U_ACTIONS; ++k)
    if (expected[k] != count[k])
      target = (unsigned long)-1;
  if (s->state != target) {
    fprintf(stderr, "@_sim: @_step did not take the first possible outcome in state %lu\n",
            before);
    exit(3);
  }
}

int main(int argc, char **argv)
{
  FILE *in = stdin;
  @_state s;
  @_count count[@U_ACTIONS + 1];
  unsigned char present[@U_SIGNALS + 1];
  unsigned long list[WIDEST + 1];
  unsigned long line_number = 0, instant = 0, k;
  size_t *word_start = NULL, *word_length = NULL, words_room = 0;

  if (argc > 2) {
    fputs("usage: @_sim [FILE]\n", stderr);
    return 1;
  }
  if (argc == 2 && strcmp(argv[1], "-") != 0) {
    input_name = argv[1];
    in = fopen(input_name, "rb");
    if (in == NULL) {
      fprintf(stderr, "zem sim: cannot read %s: %s\n", input_name, strerror(errno));
      return 2;
    }
  }
  for (k = 0; load_message[k] != NULL; ++k)
    fwrite(load_message[k], 1, load_message_length[k], stderr);

  @_reset(&s, count);
  fputs("instant 0 (start)\n  outputs: ", stdout);
  print_counts(count);
  fputs("\n  configuration: ", stdout);
  print_configuration(s.state);
  putchar('\n');
  flush_output();

  while (read_line(in)) {
    size_t i = 0, end, words = 0, w;
    unsigned long n, before;

    ++line_number;
    /* A line whose first byte other than a space, a tab or a carriage
     * return is '#' is no instant. */
    while (i < line_size && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r'))
      ++i;
    if (i < line_size && line[i] == '#')
      continue;
    /* The signals present: words up to a '#', each once. */
    for (end = 0; end < line_size && line[end] != '#'; ++end)
      ;
    for (k = 0; k != @U_SIGNALS; ++k)
      present[k] = 0;
    for (i = 0; i < end;) {
      size_t start, length;
      int seen = 0;
      long place;

      if (is_blank(line[i])) {
        ++i;
        continue;
      }
      for (start = i; i < end && !is_blank(line[i]); ++i)
        ;
      length = i - start;
      if (!is_signal_name(line + start, length)) {
        fprintf(stderr, "zem sim: line %lu: '", line_number);
        fwrite(line + start, 1, length, stderr);
        fputs("' is not a signal name\n", stderr);
        return 1;
      }
      for (w = 0; w < words && !seen; ++w)
        seen = word_length[w] == length && memcmp(line + word_start[w], line + start, length) == 0;
      if (seen)
        continue;
      if (words == words_room) {
        size_t room = words_room ? 2 * words_room : 16;
        size_t *starts = realloc(word_start, room * sizeof *starts);
        size_t *lengths;
        if (starts == NULL)
          out_of_memory();
        word_start = starts;
        lengths = realloc(word_length, room * sizeof *lengths);
        if (lengths == NULL)
          out_of_memory();
        word_length = lengths;
        words_room = room;
      }
      word_start[words] = start;
      word_length[words] = length;
      ++words;
      place = signal_place(line + start, length);
      if (place >= 0)
        present[place] = 1;
    }

    printf("instant %lu:", ++instant);
    for (w = 0; w < words; ++w) {
      putchar(' ');
      fwrite(line + word_start[w], 1, word_length[w], stdout);
    }
    if (words == 0)
      fputs(" (no signal)", stdout);
    putchar('\n');

    before = s.state;
    n = possible_in_block[s.state / @BLOCK](s.state, present, list);
    @_step(&s, present, count);
    check_step(&s, before, count, list, n);
    if (n > 1) {
      printf("  non-deterministic: %lu possible outcomes, the first taken\n", n);
      for (k = 0; k < n; ++k) {
        printf("  %lu. outputs: ", k + 1);
        print_outcome_outputs(list[k]);
        fputs("\n     configuration: ", stdout);
        print_configuration(outcome_target[list[k]]);
        putchar('\n');
      }
    } else {
      fputs("  outputs: ", stdout);
      print_counts(count);
      fputs("\n  configuration: ", stdout);
      print_configuration(s.state);
      putchar('\n');
    }
    flush_output();
  }
  if (in != stdin && ferror(in)) {
    fprintf(stderr, "zem sim: cannot read %s: %s\n", input_name, strerror(errno));
    return 2;
  }
  if (in != stdin)
    fclose(in);
  free(line);
  free(word_start);
  free(word_length);
  return 0;
}
)C";

  const gen_model& m_;
  const gen_emit_options& o_;
  std::string p_, u_;
  std::vector<std::string> signal_id_, action_id_, state_id_;
  std::string count_type_, state_type_;
};

}  // namespace

std::vector<zem_gen_file> gen_emit_c(const gen_model& m, const gen_emit_options& o) {
  return c_writer(m, o).files();
}
