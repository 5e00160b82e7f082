// The C99 code of a model: PREFIX.h, PREFIX.c and, with the harness,
// PREFIX_main.c.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "gen/emit.h"
#include "gen/names.h"

namespace {

// Upper-cases byte by byte through unsigned char, so that bytes above 0x7f never reach
// std::toupper as negative values; it gives u_, the prefix of every macro, and the upper-case
// parts of the state identifiers.
std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Decimal text of a size; every number written into the generated code goes through it.
std::string number(std::size_t n) { return std::to_string(n); }

// States a function of the step takes.
constexpr std::size_t kBlock = 64;

// The narrowest fixed-width unsigned type that holds `most`.
const char* unsigned_type(unsigned long most) {
  // Examples: a most of 255 gives uint8_t, 256 gives uint16_t and 70000 gives uint32_t.
  if (most <= 255) return "uint8_t";
  if (most <= 65535) return "uint16_t";
  return "uint32_t";
}

// Builds all generated C text from one model: the constructor computes the identifiers once, and
// every other member is a const method that reads them. It keeps references to the model and the
// options, so both must outlive it; gen_emit_c builds it and uses it within one call.
class c_writer {
 public:
  // The signal identifiers use the prefix as given, the action identifiers the upper-case one, so
  // present[p_in_NAME] and count[P_OUT_TEXT] differ in case as well as in their parts.
  c_writer(const gen_model& m, const gen_emit_options& o)
      : m_(m), o_(o), p_(o.prefix), u_(upper(o.prefix)) {
    // The interface's names come from the names alone (a signal or an
    // action added to the model renames no other); the states' are inside
    // the source file only, and carry their number.
    signal_id_ = gen_stable_identifiers(m.signals, p_ + "_in_", false);
    // The state identifiers start with S and the state's number, so two configurations whose
    // identifier parts coincide still get distinct macros. For example, state 3 with an identifier
    // part "x" becomes S3_X; with an empty part it is just S3.
    action_id_ = gen_stable_identifiers(m.actions, u_ + "_OUT_", true);
    for (std::size_t i = 0; i < m.states.size(); ++i) {
      std::string part = upper(gen_identifier_part(m.states[i].configuration));
      state_id_.push_back("S" + number(i) + (part.empty() ? "" : "_" + part));
    }
    // Starting from 1 means an empty m.most still picks a type, uint8_t; the result sizes both the
    // count typedef and output_count in the table form.
    unsigned most = 1;
    for (unsigned k : m.most) most = std::max(most, k);
    count_type_ = unsigned_type(most);
    // Up to 65535 states fit uint16_t. The same type is also used for outcome_target in the table
    // form, whose entries are state numbers.
    state_type_ = m.states.size() <= 65535 ? "uint16_t" : "uint32_t";
  }

  // Files come out in a fixed order: the header, then the source in either the switch form or the
  // table form, then the harness if asked for. Both sources and the harness include the header.
  std::vector<zem_gen_file> files() {
    std::vector<zem_gen_file> r;
    r.push_back({p_ + ".h", header()});
    r.push_back({p_ + ".c", o_.table ? source_table() : source()});
    if (o_.harness) r.push_back({p_ + "_main.c", harness()});
    return r;
  }

 private:
  // The opening comment of every file: what it is, what made it, from what.
  std::string banner(const std::string& name, const std::string& what) const {
    return "/*\n" + gen_wrap(name + ": " + what, " * ") + " *\n" +
           gen_wrap(gen_made_by(m_, o_), " * ") + " */\n";
  }

  // A text as an expression of type const char *: a string literal, or the
  // name of an array defined in `arrays` for a text too long for one or
  // with a byte that only an octal escape can write (in a literal such an
  // escape runs on into the bytes after it, or needs a second literal that
  // a reader takes for the same token; a character constant ends it).
  // The harness, which is no part of the product, keeps literals with
  // octal escapes (`escapes`).
  std::string text(const std::string& t, const std::string& array_name, std::string& arrays,
                   bool escapes = false) const {
    // With `escapes`, every text counts as plain; otherwise only printable ASCII (0x20 to 0x7e)
    // does. For example, "a\x01" or a text with a zero byte goes to an array.
    const bool plain = escapes || std::all_of(t.begin(), t.end(), [](char c) {
      return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) <= 0x7e;
    });
    // A plain text longer than kGenLongestCString also becomes an array, even though a literal
    // could spell it.
    if (plain && t.size() <= kGenLongestCString) return gen_c_string(t);
    // The array is appended to `arrays`, which the caller must emit before the returned name is
    // used. array_name must be unique within one `arrays` string; the callers number it by the
    // text's place.
    arrays += "static const char " + array_name + "[] = {";
    for (std::size_t i = 0; i < t.size(); ++i) {
      // Sixteen character constants per line, each one followed by a comma.
      arrays += (i % 16 == 0) ? "\n  " : " ";
      arrays += gen_c_char(static_cast<unsigned char>(t[i])) + ",";
    }
    // The trailing zero lets the array serve as a zero-ended const char *. Its real length is kept
    // elsewhere, so embedded zero bytes survive.
    arrays += "\n  0\n};\n";
    return array_name;
  }

  // Built in order: the banner, the usage comment, notes for an empty signal or action set, then
  // inside an include guard the size macros, the signal enum, the action macros, the typedefs and
  // the prototypes, with the name tables fenced by PREFIX_NO_NAMES.
  std::string header() const {
    const std::string guard = u_ + "_H_INCLUDED";
    std::string r = banner(p_ + ".h", "the interface of " + p_ + ".c, the automaton of " +
                                          gen_comment(m_.file) + " as C99 code.");
    // In the raw text each "@U" becomes the upper-case prefix and each other "@" the prefix. For
    // example, with prefix door, "@_step" becomes door_step and "@U_SIGNALS" becomes DOOR_SIGNALS.
    r += fill(R"C(
/*
 * One instant at a time, as zem sim reads the model. The caller keeps
 *
 *   @_state s;
 *       where the automaton is;
 *   bool present[@U_SIGNALS];
 *       present[i] true when signal i is present in the instant;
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
 * The places are named after the signals and the action texts alone:
 * present[@_in_NAME], count[@U_OUT_TEXT] (see zem-gen(1) for names that
 * meet once made into identifiers).
 *
 * @_step allocates nothing and calls nothing; it takes time in proportion
 * to the transitions leaving the active state (and the clearing of the
 * counts). Where several outcomes are possible in one instant, it takes the
 * one zem sim --first takes: the first in the order zem sim lists them.
 *
 * Compiled with @U_NO_NAMES defined, the code holds no name and no text:
 * @_signal_name, @_action_text, @_action_length and
 * @_configuration are left out, for targets that print nothing.
)C");
    // With no signals, present_param declares a pointer rather than an array, which is what lets
    // the caller pass NULL; the same holds for count with no actions.
    if (m_.signals.empty()) r += " *\n * This automaton reads no signal: present may be NULL.\n";
    if (m_.actions.empty()) r += " *\n * This automaton performs no action: count may be NULL.\n";
    r += " */\n";
    r += "#ifndef " + guard + "\n#define " + guard + "\n\n#include <stdbool.h>\n#include <stddef.h>\n#include <stdint.h>\n\n";
    // The U suffix makes the sizes unsigned, matching the unsigned loop counters and state fields
    // they are compared with in the generated code.
    r += "#define " + u_ + "_SIGNALS " + number(m_.signals.size()) + "U\n";
    r += "#define " + u_ + "_ACTIONS " + number(m_.actions.size()) + "U\n";
    r += "#define " + u_ + "_STATES " + number(m_.states.size()) + "U\n\n";
    // The enum is written only when there are signals, since C accepts no enum without
    // enumerators.
    if (!m_.signals.empty()) {
      r += "/* The signals the conditions read, in the order of their bytes: places in\n"
           " * the presence array. */\nenum {\n";
      // Each enumerator but the last takes a comma. The raw name is added in a comment only when
      // the stable identifier differs from prefix_in_ followed by that name, that is, when
      // gen_stable_identifiers had to change it.
      for (std::size_t i = 0; i < m_.signals.size(); ++i)
        r += "  " + signal_id_[i] + " = " + number(i) + (i + 1 < m_.signals.size() ? "," : "") +
             (signal_id_[i] == p_ + "_in_" + m_.signals[i] ? "" : " /* " + gen_comment(m_.signals[i]) + " */") +
             "\n";
      r += "};\n\n";
    }
    // Actions become #define constants, and each carries its text in a comment, since an action
    // text may be any bytes and its identifier need not show it.
    if (!m_.actions.empty()) {
      r += "/* The action texts, in the order of their bytes: places in the counts. */\n";
      for (std::size_t i = 0; i < m_.actions.size(); ++i)
        r += "#define " + action_id_[i] + " " + number(i) + "U /* " + gen_comment(m_.actions[i]) + " */\n";
      r += "\n";
    }
    // most(), not count_type_, gives the figure: m.most {2, 5} prints "at most 5", and an empty
    // model prints 0.
    r += "/* A count of one action in one instant (at most " + number(most()) + " here). */\n";
    r += "typedef " + count_type_ + " " + p_ + "_count;\n\n";
    r += "/* Where the automaton is: set by " + p_ + "_reset, moved by " + p_ + "_step. */\n";
    r += "typedef struct " + p_ + "_state {\n  " + state_type_ + " state; /* the active state, below " +
         u_ + "_STATES */\n} " + p_ + "_state;\n\n";
    // The reset takes only counts, since entering the automaton reads no signal.
    r += "/* Enters the automaton: s is at its initial state, count[k] is how many\n"
         " * times action text k was performed by entering it. */\n";
    r += "void " + p_ + "_reset(" + p_ + "_state *s, " + count_param() + ");\n\n";
    r += "/* One instant: present[i] true when signal i is present; count[k] is how\n"
         " * many times action text k was performed in the instant. */\n";
    r += "void " + p_ + "_step(" + p_ + "_state *s, " + params() + ");\n\n";
    // Declarations and definitions of the name tables share the same PREFIX_NO_NAMES fence, so a
    // build with it defined sees neither.
    r += "#ifndef " + u_ + "_NO_NAMES\n";
    r += "/* The names of the signals and the action texts, by place, then NULL. An\n"
         " * action text may hold a zero byte: its length is in " + p_ + "_action_length. */\n";
    // Each table has one slot more than its entries, for the closing NULL or 0, so none is empty
    // even with no signals or actions.
    r += "extern const char *const " + p_ + "_signal_name[" + u_ + "_SIGNALS + 1U];\n";
    r += "extern const char *const " + p_ + "_action_text[" + u_ + "_ACTIONS + 1U];\n";
    r += "extern const size_t " + p_ + "_action_length[" + u_ + "_ACTIONS + 1U];\n\n";
    r += "/* The active configuration as zem sim prints it (\"Working > Fill\"), ended\n"
         " * by a zero byte; its length in *length unless length is NULL. */\n";
    r += "const char *" + p_ + "_configuration(const " + p_ + "_state *s, size_t *length);\n";
    r += "#endif /* " + u_ + "_NO_NAMES */\n\n";
    r += "#endif /* " + guard + " */\n";
    return r;
  }

  // The step's parameters: arrays of the sizes the interface names, or
  // pointers where there is nothing to read or count.
  std::string present_param() const {
    // With no signals, the array form would declare a size of zero, so a plain pointer is written;
    // count_param does the same for actions.
    return m_.signals.empty() ? "const bool *present" : "const bool present[" + u_ + "_SIGNALS]";
  }
  std::string count_param() const {
    return m_.actions.empty() ? p_ + "_count *count" : p_ + "_count count[" + u_ + "_ACTIONS]";
  }
  std::string params() const { return present_param() + ", " + count_param(); }

  // The largest of m_.most, or 0 when it is empty; only the header comment uses it.
  unsigned most() const {
    unsigned most = 0;
    for (unsigned k : m_.most) most = std::max(most, k);
    return most;
  }

  // Scans the template once. "@BLOCK" is tested first, since otherwise its "@" would become the
  // prefix and "BLOCK" would be copied. "@U" becomes u_, and any other "@" becomes p_ with the
  // byte after it copied as is. Every "@" is consumed, so a template cannot hold a literal one.
  std::string fill(std::string r) const {
    std::string out;
    for (std::size_t i = 0; i < r.size(); ++i) {
      if (r.compare(i, 6, "@BLOCK") == 0) {
        out += number(kBlock);
        // Five here plus the loop's increment step over all six bytes of "@BLOCK"; for "@U" the
        // one extra step drops the U.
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

  // Binary search in m_.signals, which must be sorted in the order of their bytes and must contain
  // `name`. The found index picks the identifier at the same place in signal_id_.
  std::string present(const std::string& name) const {
    const auto it = std::lower_bound(m_.signals.begin(), m_.signals.end(), name);
    return "present[" + signal_id_[static_cast<std::size_t>(it - m_.signals.begin())] + "]";
  }

  // An outcome may stand for several transitions; their conditions are or-ed and folded. A result
  // of "1" means the outcome always holds, which is what step_case and the harness test for.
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
           "] = " + number(j - i) + "U;\n";
      i = j;
    }
    return r;
  }

  // Every reset and step zeroes all counts before an outcome assigns any, so a count not assigned
  // in the instant reads 0. The loop variable k is declared by k_decl under the same condition, no
  // actions meaning neither.
  std::string clear_counts() const {
    if (m_.actions.empty()) return "";
    return "  for (k = 0U; k < " + u_ + "_ACTIONS; ++k) {\n    count[k] = 0U;\n  }\n";
  }

  // The comment names the transition t<k> with its origin in the model, as the harness and the
  // trace do.
  std::string transition_comment(int k, const std::string& indent) const {
    return indent + "/* t" + number(static_cast<std::size_t>(k)) + ": " +
           gen_comment(m_.transitions[static_cast<std::size_t>(k)].origin) + " */\n";
  }

  // What taking outcome `o` does.
  std::string take(const gen_outcome& o, const std::string& indent, bool& counts_used) const {
    // Records whether any outcome of the block writes a count, so that step_block casts count to
    // void only when none does. The counts come before the state assignment in the generated code.
    counts_used = counts_used || !o.outputs.empty();
    return counts(o.outputs, indent) + indent + "s->state = " +
           state_id_[static_cast<std::size_t>(o.target)] + ";\n";
  }

  // The case of state s in the switch of its block: its outcomes in the
  // order zem sim lists them, the first whose condition holds taken; one
  // chain of if and else, ended by the outcome that always holds or by
  // staying.
  std::string step_case(std::size_t s, bool& reads, bool& counts_used) const {
    // The chain is built from the outcomes in order. The first conditional outcome opens "if (",
    // each later one "} else if (", and an outcome that always holds closes it with "} else {", or
    // stands alone with no if when it comes first. Outcomes after an always-true one can never be
    // taken first, so they are only listed in a comment. For example, conditions a, 1, b give if
    // (a) … else … followed by a comment naming b's transitions.
    const gen_state& st = m_.states[s];
    std::string r = "  case " + state_id_[s] + ": /* " + gen_comment(st.configuration) + ": " +
                    gen_comment(st.origin) + (st.reached ? "" : ", never reached from the start") +
                    " */\n";
    std::size_t conditional = 0;
    bool always = false;
    for (const gen_outcome& o : st.outcomes) {
      if (always) {
        r += "    /* Also possible in the same instants, never taken first:";
        for (int k : o.transitions) r += " t" + number(static_cast<std::size_t>(k));
        r += " */\n";
        continue;
      }
      const std::string cond = condition_of(o);
      if (cond == "1") {
        always = true;
        if (conditional == 0) {
          for (int k : o.transitions) r += transition_comment(k, "    ");
          r += take(o, "    ", counts_used);
        } else {
          r += "    } else {\n";
          for (int k : o.transitions) r += transition_comment(k, "      ");
          r += take(o, "      ", counts_used) + "    }\n";
        }
        continue;
      }
      // Only a condition other than "1" reads present, so a block whose outcomes all always hold
      // gets the (void)present cast.
      reads = true;
      if (conditional == 0) {
        for (int k : o.transitions) r += transition_comment(k, "    ");
        r += "    if (" + cond + ") {\n";
      } else {
        r += "    } else if (" + cond + ") {\n";
        for (int k : o.transitions) r += transition_comment(k, "      ");
      }
      ++conditional;
      r += take(o, "      ", counts_used);
    }
    // Without an always-true outcome, the last "{" is still open; an empty else both closes it and
    // leaves s->state as it was.
    if (!always && conditional > 0) r += "    } else {\n      /* none holds: the state stays */\n    }\n";
    // A state without outcomes gets no statement, so a step in it changes nothing but the cleared
    // counts.
    if (st.outcomes.empty()) r += "    /* no way out */\n";
    return r + "    break;\n";
  }

  // States [first, first + kBlock): one function, a case each.
  std::string step_block(std::size_t first) const {
    // The last block may be partial: with 150 states, the block starting at 128 ends at 149.
    const std::size_t last = std::min(first + kBlock, m_.states.size());
    bool reads = false, counts_used = false;
    std::string cases;
    for (std::size_t s = first; s < last; ++s) cases += step_case(s, reads, counts_used);
    std::string r = "/* States " + number(first) + " to " + number(last - 1) + ". */\n";
    r += "static void " + block_name(first, kBlock) + "(" + p_ + "_state *s, " + params() + ")\n{\n";
    // The casts keep compilers quiet about a parameter that no case of the block uses.
    if (!reads) r += "  (void)present;\n";
    if (!counts_used) r += "  (void)count;\n";
    // The default catches state values outside this block; the public step has already rejected
    // values of PREFIX_STATES and above.
    r += "  switch (s->state) {\n" + cases +
         "  default:\n    /* no state of this block */\n    break;\n  }\n}\n\n";
    return r;
  }

  // The function of the states [first, first + span): a block of kBlock
  // states, or a switch over kBlock functions of span / kBlock states each
  // (no function pointer, no switch of more than kBlock cases).
  std::string block_name(std::size_t first, std::size_t span) const {
    // With at most 64 states, the single block of the root span is the whole step, named
    // step_states. Otherwise a span of kBlock names a block and larger spans name ranges. For
    // example, with 5000 states the root is step_range_0_262143, which calls step_range_4096_8191,
    // which calls step_states_4160. The name uses the full span, even past the last state.
    if (m_.states.size() <= kBlock) return "step_states";
    if (span == kBlock) return "step_states_" + number(first);
    return "step_range_" + number(first) + "_" + number(first + span - 1);
  }

  // The functions of [first, first + span), callees first.
  std::string step_range(std::size_t first, std::size_t span) const {
    // Callees are written before the switch that calls them, so every static function is defined
    // before use and no prototypes are needed.
    if (span == kBlock) return step_block(first);
    // Each child covers span / 64 states, and the loop stops at the first child starting past the
    // last state, so no switch gets more than 64 cases or names a function that was not written.
    const std::size_t child = span / kBlock;
    std::string r, cases;
    for (std::size_t c = 0; c < kBlock && first + c * child < m_.states.size(); ++c) {
      r += step_range(first + c * child, child);
      cases += "  case " + number(c) + "U:\n    " + block_name(first + c * child, child) +
               "(s, present, count);\n    break;\n";
    }
    r += "/* States " + number(first) + " to " + number(std::min(first + span, m_.states.size()) - 1) +
         ", by " + number(child) + ". */\n";
    r += "static void " + block_name(first, span) + "(" + p_ + "_state *s, " + params() + ")\n{\n";
    // The case is the state's base-64 digit at this level; the outer levels have already fixed the
    // higher digits. For example, state 4200 at span 262144 (child 4096) goes to case 1, and then
    // within span 4096 (child 64) to case 65 % 64 = 1, step_states_4160.
    r += "  switch ((s->state / " + number(child) + "U) % " + number(kBlock) + "U) {\n" + cases +
         "  default:\n    /* no state of this range */\n    break;\n  }\n}\n\n";
    return r;
  }

  // The smallest span of states a function takes that covers them all.
  std::size_t root_span() const {
    // The smallest power of 64, at least 64, that reaches the state count: 64 states give 64, 65
    // give 4096, and 0 give 64.
    std::size_t span = kBlock;
    while (span < m_.states.size()) span *= kBlock;
    return span;
  }

  std::string source() const {
    // The switch form, in order: the state macros, the name tables, the step functions (callees
    // first), the reset, and the public step, which clears the counts and then calls the root
    // function only for a state below PREFIX_STATES.
    std::string r = banner(p_ + ".c", "the automaton of " + gen_comment(m_.file) + " as C99 code.");
    r += "\n#include \"" + p_ + ".h\"\n\n";
    r += "/* The states: one per configuration of the model. */\n";
    for (std::size_t i = 0; i < m_.states.size(); ++i)
      r += "#define " + state_id_[i] + " " + number(i) + "U\n";
    r += "\n" + names();

    r += "/* A case for each state: its outcomes in the order zem sim lists them, the\n"
         " * first whose condition holds taken. */\n";
    // The note on blocks appears only when the states span more than one block.
    if (m_.states.size() > kBlock)
      r += "/* The states come in blocks of " + number(kBlock) +
           ", one function each, reached through switches of\n"
           " * at most " + number(kBlock) + " cases: compilers take a few large functions much faster than\n"
           " * many small ones, and one huge one slower still. */\n";
    r += "\n";
    const std::size_t span = root_span();
    r += step_range(0, span);
    r += reset();
    r += "void " + p_ + "_step(" + p_ + "_state *s, " + params() + ")\n{\n" + k_decl();
    r += clear_counts();
    r += "  if (s->state < " + u_ + "_STATES) {\n    " + block_name(0, span) +
         "(s, present, count);\n  }\n}\n";
    return r;
  }

  // k is declared only when clear_counts or the table step's output loop will use it, both of
  // which exist only with actions.
  std::string k_decl() const { return m_.actions.empty() ? "" : "  uint32_t k;\n\n"; }

  // Clears the counts, writes the start outputs, then sets the initial state. The table form
  // defines no state macros, so there the number is written, with the configuration in a comment.
  std::string reset() const {
    std::string r = "void " + p_ + "_reset(" + p_ + "_state *s, " + count_param() + ")\n{\n" + k_decl();
    // With no actions, count is a pointer that nothing reads, so it is cast to void.
    if (m_.actions.empty()) r += "  (void)count;\n";
    r += clear_counts();
    r += "  /* The start: " + gen_comment(m_.start_origin) + " */\n";
    r += counts(m_.start_outputs, "  ");
    r += "  s->state = " + (o_.table ? number(static_cast<std::size_t>(m_.initial)) + "U; /* " +
                                           gen_comment(m_.states[static_cast<std::size_t>(m_.initial)].configuration) + " */"
                                     : state_id_[static_cast<std::size_t>(m_.initial)] + ";") + "\n}\n\n";
    return r;
  }

  // The tables of names and texts, and the configuration, left out with
  // PREFIX_NO_NAMES.
  std::string names() const {
    // The arrays for action texts are emitted at file scope ahead of the tables that point to
    // them. The arrays for configuration texts go inside the configuration function, ahead of its
    // tables. Everything is fenced by PREFIX_NO_NAMES.
    std::string r;
    std::string arrays, table;
    table += "const char *const " + p_ + "_signal_name[" + u_ + "_SIGNALS + 1U] = {\n";
    // Signal names go in as literals through gen_c_string directly, without the checks of text().
    for (const std::string& n : m_.signals) table += "  " + gen_c_string(n) + ",\n";
    table += "  NULL\n};\n\n";
    table += "const char *const " + p_ + "_action_text[" + u_ + "_ACTIONS + 1U] = {\n";
    // Action texts go through text(), so a long or non-printable one becomes the array
    // action_text_<i>.
    for (std::size_t i = 0; i < m_.actions.size(); ++i)
      table += "  " + text(m_.actions[i], "action_text_" + number(i), arrays) + ",\n";
    table += "  NULL\n};\n\n";
    table += "const size_t " + p_ + "_action_length[" + u_ + "_ACTIONS + 1U] = {\n";
    // Lengths are kept because an action text may hold a zero byte, which strlen would stop at;
    // the closing 0 pairs with the table's closing NULL.
    for (const std::string& a : m_.actions) table += "  " + number(a.size()) + "U,\n";
    table += "  0U\n};\n\n";

    std::string config_arrays;
    std::string config = "const char *" + p_ + "_configuration(const " + p_ +
                         "_state *s, size_t *length)\n{\n";
    std::string texts = "  static const char *const configuration_text[" + u_ + "_STATES] = {\n";
    for (std::size_t i = 0; i < m_.states.size(); ++i)
      texts += "    " + text(m_.states[i].configuration, "configuration_" + number(i), config_arrays) +
               (i + 1 < m_.states.size() ? "," : "") + "\n";
    texts += "  };\n  static const size_t configuration_length[" + u_ + "_STATES] = {\n";
    for (std::size_t i = 0; i < m_.states.size(); ++i)
      texts += "    " + number(m_.states[i].configuration.size()) + "U" +
               (i + 1 < m_.states.size() ? "," : "") + "\n";
    texts += "  };\n";
    // Long texts are arrays of their own, inside the function too.
    std::string indented;
    // Every line of the arrays, each one starting at the beginning of the string or after a
    // newline, is indented by two spaces to sit inside the function body.
    for (std::size_t i = 0; i < config_arrays.size(); ++i) {
      if (i == 0 || config_arrays[i - 1] == '\n') indented += "  ";
      indented += config_arrays[i];
    }
    config += indented + texts;
    // The defaults make a state outside the model give an empty text of length 0.
    config += "  const char *text = \"\";\n  size_t n = 0U;\n\n";
    config += "  if (s->state < " + u_ + "_STATES) {\n    text = configuration_text[s->state];\n"
              "    n = configuration_length[s->state];\n  }\n";
    config += "  if (length != NULL) {\n    *length = n;\n  }\n  return text;\n}\n";

    r += "#ifndef " + u_ + "_NO_NAMES\n" + arrays + table + config + "#endif /* " + u_ +
         "_NO_NAMES */\n\n";
    return r;
  }

  // ---------------------------------------------------------------------
  // The table form: the same outcomes in the same order, as data.

  // Program operations: a code is operand * 8 + operation.
  static constexpr unsigned kOpSignal = 0, kOpNot = 1, kOpAnd = 2, kOpOr = 3, kOpFalse = 4,
                            kOpTrue = 5;

  // The condition as a program for the interpreter, in postfix order; the
  // deepest its stack goes in `depth`.
  void program(const condition& c, std::vector<std::uint64_t>& code, std::size_t& depth,
               std::size_t& at) const {
    // A negative root is a condition without nodes, written as a single true. `at` is the stack
    // height, carried across calls so that a whole or-chain of transitions is measured, and
    // `depth` keeps its highest value.
    if (c.root < 0) {
      code.push_back(kOpTrue);
      depth = std::max(depth, ++at);
      return;
    }
    // Post-order without recursion: (node, its operands pushed yet).
    std::vector<std::pair<int, bool>> todo{{c.root, false}};
    while (!todo.empty()) {
      auto [n, ready] = todo.back();
      todo.pop_back();
      const condition_node& node = c.nodes[static_cast<std::size_t>(n)];
      using op = condition_node::op;
      // Leaves are emitted on their first pop; only the three operators need two visits.
      if (!ready && (node.kind == op::negation || node.kind == op::conjunction ||
                     node.kind == op::disjunction)) {
        todo.push_back({n, true});
        if (node.kind != op::negation) todo.push_back({node.right, false});
        todo.push_back({node.left, false});
        continue;
      }
      switch (node.kind) {
        case op::constant:
          code.push_back(node.value ? kOpTrue : kOpFalse);
          depth = std::max(depth, ++at);
          break;
        case op::name: {
          const auto it = std::lower_bound(m_.signals.begin(), m_.signals.end(), node.name);
          code.push_back(static_cast<std::uint64_t>(it - m_.signals.begin()) * 8 + kOpSignal);
          depth = std::max(depth, ++at);
          break;
        }
        // NOT replaces the top, so the height is unchanged; AND and OR take two values and leave
        // one, so the height drops by one.
        case op::negation: code.push_back(kOpNot); break;
        case op::conjunction: code.push_back(kOpAnd); --at; break;
        case op::disjunction: code.push_back(kOpOr); --at; break;
      }
    }
  }

  // Numbers, a few to a line: the tables are read by compilers, comments
  // mark where each state's part begins.
  static void numbers(std::string& out, const std::vector<std::uint64_t>& v, const char* suffix) {
    // Twelve numbers per line, each with `suffix`, and commas between them; the closing "};" ends
    // the initializer opened by the caller.
    for (std::size_t i = 0; i < v.size(); ++i) {
      out += (i % 12 == 0) ? "\n    " : " ";
      out += std::to_string(v[i]) + suffix + (i + 1 < v.size() ? "," : "");
    }
    out += "\n  };\n";
  }

  // Flattens every state's outcomes into index tables. outcome_first[s] starts state s's outcomes,
  // each outcome points to a program and to a run of (action, count) pairs through output_first,
  // and each program is a slice of `code` through program_first. The same order as the switch form
  // keeps the same outcome first.
  std::string source_table() const {
    std::string r = banner(p_ + ".c", "the automaton of " + gen_comment(m_.file) + " as C99 code.");
    r += "\n#include \"" + p_ + ".h\"\n\n" + names();

    // The outcomes of every state in order; identical programs kept once.
    std::vector<std::uint64_t> outcome_first, outcome_program, outcome_target, output_first;
    std::vector<std::uint64_t> output_action, output_count, program_first, code;
    std::map<std::vector<std::uint64_t>, std::size_t> programs;
    // Starting at 1 keeps DEPTH and the stack array at one or more elements even when every
    // program is empty.
    std::size_t depth = 1;
    std::string trace;
    for (std::size_t s = 0; s < m_.states.size(); ++s) {
      const gen_state& st = m_.states[s];
      // Each state's first outcome is recorded before its outcomes are added; the end sentinel is
      // added after the loop.
      outcome_first.push_back(outcome_target.size());
      trace += " * " + number(s) + " " + gen_comment(st.configuration) + ": " + gen_comment(st.origin) +
               (st.reached ? "" : ", never reached from the start") + "\n";
      for (const gen_outcome& o : st.outcomes) {
        std::vector<std::uint64_t> p;
        // Each program starts on an empty stack.
        std::size_t at = 0;
        // The programs of the outcome's transitions are concatenated, with an OR after each one
        // from the second on. For example, three transitions give P1 P2 OR P3 OR.
        for (std::size_t i = 0; i < o.transitions.size(); ++i) {
          program(m_.transitions[static_cast<std::size_t>(o.transitions[i])].cond, p, depth, at);
          if (i > 0) {
            p.push_back(kOpOr);
            --at;
          }
        }
        // A new program gets the next number, which is the map's size before the insertion, and
        // its code is appended; a program already seen reuses its number, so outcomes with equal
        // conditions share one program.
        auto [it, added] = programs.emplace(p, programs.size());
        if (added) {
          program_first.push_back(code.size());
          code.insert(code.end(), p.begin(), p.end());
        }
        outcome_program.push_back(it->second);
        outcome_target.push_back(static_cast<std::uint64_t>(o.target));
        output_first.push_back(output_action.size());
        trace += " *   ->" + number(static_cast<std::size_t>(o.target)) + " by";
        for (int k : o.transitions) trace += " t" + number(static_cast<std::size_t>(k));
        trace += "\n";
        // The same run collapsing as counts(): outputs {1, 1, 1} become action 1 with count 3.
        for (std::size_t i = 0; i < o.outputs.size();) {
          std::size_t j = i;
          while (j < o.outputs.size() && o.outputs[j] == o.outputs[i]) ++j;
          output_action.push_back(static_cast<std::uint64_t>(o.outputs[i]));
          output_count.push_back(j - i);
          i = j;
        }
      }
    }
    // End sentinels: the last state, outcome and program can be read as [first[x], first[x + 1])
    // like the others.
    outcome_first.push_back(outcome_target.size());
    output_first.push_back(output_action.size());
    program_first.push_back(code.size());
    // Every table has one element more than it needs, so that none is empty.
    outcome_program.push_back(0);
    outcome_target.push_back(0);
    output_action.push_back(0);
    output_count.push_back(0);
    code.push_back(kOpTrue);

    r += "/*\n * The states, their outcomes (the target, by the transitions), in the\n"
         " * order zem sim lists them; the first whose program gives true is taken.\n";
    r += trace + " */\n\n";
    r += "#define OUTCOMES " + number(outcome_target.size() - 1) + "U\n";
    // The output tables and their size exist only with actions, so OUTPUTS is defined only then.
    if (!m_.actions.empty()) r += "#define OUTPUTS " + number(output_action.size() - 1) + "U\n";
    r += "#define PROGRAMS " + number(program_first.size() - 1) + "U\n";
    r += "#define CODES " + number(code.size() - 1) + "U\n";
    r += "#define DEPTH " + number(depth) + "U /* the deepest the interpreter's stack goes */\n\n";
    r += "/* The operations of a program: a code is an operand times 8 plus one. */\n"
         "#define OP_SIGNAL 0U /* pushes present[operand] */\n#define OP_NOT 1U\n#define OP_AND 2U\n"
         "#define OP_OR 3U\n#define OP_FALSE 4U\n#define OP_TRUE 5U\n\n";
    const std::string st = state_type_;
    // The tables, inside the functions that read them.
    std::string steps;
    steps += "  /* The outcomes of state s: outcome_first[s] to outcome_first[s + 1] - 1. */\n";
    steps += "  static const uint32_t outcome_first[" + u_ + "_STATES + 1U] = {";
    numbers(steps, outcome_first, "U");
    steps += "  /* Outcome k holds when program outcome_program[k] gives true ... */\n";
    steps += "  static const uint32_t outcome_program[OUTCOMES + 1U] = {";
    numbers(steps, outcome_program, "U");
    steps += "  /* ... and enters state outcome_target[k] ... */\n";
    steps += "  static const " + st + " outcome_target[OUTCOMES + 1U] = {";
    numbers(steps, outcome_target, "U");
    if (!m_.actions.empty()) {
      steps += "  /* ... performing action output_action[i] output_count[i] times, for i\n"
               "   * from output_first[k] to output_first[k + 1] - 1. */\n";
      steps += "  static const uint32_t output_first[OUTCOMES + 1U] = {";
      numbers(steps, output_first, "U");
      steps += "  static const uint32_t output_action[OUTPUTS + 1U] = {";
      numbers(steps, output_action, "U");
      // output_count takes the count type, since its values are copied straight into count[].
      steps += "  static const " + count_type_ + " output_count[OUTPUTS + 1U] = {";
      numbers(steps, output_count, "U");
    }
    std::string programs_text;
    programs_text += "  /* Program p: code[program_first[p]] to code[program_first[p + 1] - 1]. */\n";
    programs_text += "  static const uint32_t program_first[PROGRAMS + 1U] = {";
    numbers(programs_text, program_first, "U");
    programs_text += "  static const uint32_t code[CODES + 1U] = {";
    numbers(programs_text, code, "U");

    r += "/* Runs program p on the signals present: true when its condition holds. */\n";
    r += "static bool holds(uint32_t p, " + present_param() + ")\n{\n" + programs_text;
    std::string falses;
    // One false per level, so the stack array is fully initialized. For example, a depth of 3
    // gives {false, false, false}. An empty program therefore gives false.
    for (std::size_t i = 0; i < depth; ++i) falses += i ? ", false" : "false";
    r += "  bool stack[DEPTH] = {" + falses + "};\n";
    // The interpreter runs code[program_first[p]] up to code[program_first[p + 1] - 1]. Each
    // program written leaves one value on the stack, which is returned as stack[0].
    r += R"C(  uint32_t depth = 0U;
  uint32_t i;

  for (i = program_first[p]; i < program_first[p + 1U]; ++i) {
    const uint32_t op = code[i] % 8U;
    if (op == OP_SIGNAL) {
      stack[depth] = present[code[i] / 8U];
      ++depth;
    } else if (op == OP_NOT) {
      stack[depth - 1U] = !stack[depth - 1U];
    } else if (op == OP_AND) {
      --depth;
      stack[depth - 1U] = stack[depth - 1U] && stack[depth];
    } else if (op == OP_OR) {
      --depth;
      stack[depth - 1U] = stack[depth - 1U] || stack[depth];
    } else if (op == OP_FALSE) {
      stack[depth] = false;
      ++depth;
    } else if (op == OP_TRUE) {
      stack[depth] = true;
      ++depth;
    } else {
      /* no other operation is written */
    }
  }
  return stack[0];
}

)C";
    r += reset();
    // The step clears the counts, then tries the state's outcomes in order until a program holds,
    // copying that outcome's counts and setting its target. For example, with outcome_first[2] = 5
    // and outcome_first[3] = 8, state 2 tries outcomes 5, 6 and 7.
    r += "void " + p_ + "_step(" + p_ + "_state *s, " + params() + ")\n{\n" + steps + k_decl();
    r += clear_counts();
    r += "  if (s->state < " + u_ + "_STATES) {\n";
    // The end is read before s->state can change, so the loop keeps to the starting state's
    // outcomes even after the target is written.
    r += "    const uint32_t last = outcome_first[s->state + 1U];\n";
    r += "    uint32_t o = outcome_first[s->state];\n    bool taken = false;\n\n";
    r += "    while ((o < last) && !taken) {\n      if (holds(outcome_program[o], present)) {\n";
    if (!m_.actions.empty())
      r += "        for (k = output_first[o]; k < output_first[o + 1U]; ++k) {\n"
           "          count[output_action[k]] = output_count[k];\n        }\n";
    else
      r += "        (void)count;\n";
    r += "        s->state = outcome_target[o];\n        taken = true;\n      }\n      ++o;\n    }\n  }\n}\n";
    return r;
  }

  // ---------------------------------------------------------------------
  // The harness

  std::string harness() const {
    // Totals come first, to size the tables. Unlike the table form, outputs counts every
    // performance, repeats included. widest, at least 1, sizes the list of possible outcomes.
    std::string r = banner(p_ + "_main.c",
                           "runs " + p_ + ".c on instants and prints what zem sim --first prints.");
    // Every outcome of every state, numbered in order.
    std::size_t outcomes = 0, outputs = 0, widest = 1;
    for (const gen_state& st : m_.states) {
      outcomes += st.outcomes.size();
      widest = std::max(widest, st.outcomes.size());
      for (const gen_outcome& o : st.outcomes) outputs += o.outputs.size();
    }
    // The template's "@.h" becomes the header's name, and its #error stops a build where the name
    // tables were left out.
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

#ifdef @U_NO_NAMES
#error "the harness prints the names: compile it without @U_NO_NAMES"
#endif

)C");
    r += "#define OUTCOMES " + number(outcomes) + "\n#define OUTPUTS " + number(outputs) +
         "\n#define WIDEST " + number(widest) + " /* most outcomes of one state */\n\n";
    std::string arrays, body;
    body += "/* The configuration each state stands for. */\n";
    body += "static const char *const configuration_text[" + u_ + "_STATES] = {\n";
    for (std::size_t i = 0; i < m_.states.size(); ++i)
      body += "  " + text(m_.states[i].configuration, "configuration_" + number(i), arrays, true) + ",\n";
    body += "};\n\nstatic const size_t configuration_length[" + u_ + "_STATES] = {\n";
    for (const gen_state& st : m_.states) body += "  " + number(st.configuration.size()) + ",\n";
    body += "};\n\n";
    body += "/* Outcome k enters state outcome_target[k] and performs the actions\n"
            " * output_action[outcome_first[k]] to output_action[outcome_first[k + 1] - 1]. */\n";
    // Outputs are listed once per performance, not as counts, so printing an outcome shows each
    // repetition. outcome_first has one entry per outcome, then the total, then padding, hence
    // OUTCOMES + 2.
    std::string target = "static const unsigned long outcome_target[OUTCOMES + 1] = {\n";
    std::string first = "static const unsigned long outcome_first[OUTCOMES + 2] = {\n";
    std::string action = "static const unsigned long output_action[OUTPUTS + 1] = {\n";
    // A running total of output entries: each outcome's start, and at the end the total that
    // closes the last outcome.
    std::size_t at = 0;
    for (const gen_state& st : m_.states)
      for (const gen_outcome& o : st.outcomes) {
        target += "  " + number(static_cast<std::size_t>(o.target)) + ",\n";
        first += "  " + number(at) + ",\n";
        for (int a : o.outputs) action += "  " + number(static_cast<std::size_t>(a)) + ",\n";
        at += o.outputs.size();
      }
    // Each table gets a closing 0 beyond its entries; outcome_first gets the total before its 0.
    body += target + "  0\n};\n\n" + first + "  " + number(at) + ",\n  0\n};\n\n" + action +
            "  0\n};\n\n";

    body += "/* The outcomes possible in each state: their numbers in list, in the order\n"
            " * zem sim lists them; how many. */\n\n";
    // Outcomes are numbered globally in state order, then outcome order, the same order in which
    // the tables above were written, so list entries index them directly.
    std::size_t next = 0;
    // Blocks of 64 states, one function each, like the step; here a single flat switch reaches
    // them.
    for (std::size_t first = 0; first < m_.states.size(); first += kBlock) {
      const std::size_t last = std::min(first + kBlock, m_.states.size());
      std::string cases;
      bool reads = false, any = false;
      for (std::size_t s = first; s < last; ++s) {
        const gen_state& st = m_.states[s];
        // A state without outcomes gets no case; its default leaves n at 0.
        if (st.outcomes.empty()) continue;
        cases += "  case " + number(s) + ":\n";
        for (const gen_outcome& o : st.outcomes) {
          std::string t;
          for (int k : o.transitions) t += " t" + number(static_cast<std::size_t>(k));
          const std::string cond = condition_of(o);
          reads = reads || cond != "1";
          any = true;
          // Unlike step_case, every outcome is tested, even after one that always holds, since the
          // harness lists every outcome possible in the instant.
          if (cond == "1") {
            cases += "    list[n++] = " + number(next++) + "; /*" + t + " */\n";
          } else {
            cases += "    if (" + cond + ") /*" + t + " */\n      list[n++] = " + number(next++) + ";\n";
          }
        }
        cases += "    break;\n";
      }
      body += "static unsigned long possible_" + number(first) +
              "(unsigned long state, const bool *present, unsigned long *list)\n{\n"
              "  unsigned long n = 0;\n\n";
      // The same casts against unused parameters as step_block, for blocks that read no signal or
      // have no outcome.
      if (!reads) body += "  (void)present;\n";
      if (!any) body += "  (void)list;\n";
      body += "  switch (state) {\n" + cases + "  default:\n    break;\n  }\n  return n;\n}\n\n";
    }
    body += "/* The outcomes possible in a state, listed in list; how many. */\n";
    // A state's block is state / 64. For example, state 130 goes to case 2 and so to possible_128.
    body += "static unsigned long possible(unsigned long state, const bool *present, unsigned long *list)\n{\n"
            "  unsigned long n = 0;\n\n  switch (state / " + number(kBlock) + ") {\n";
    for (std::size_t first = 0; first < m_.states.size(); first += kBlock)
      body += "  case " + number(first / kBlock) + ":\n    n = possible_" + number(first) +
              "(state, present, list);\n    break;\n";
    body += "  default:\n    break;\n  }\n  return n;\n}\n\n";
    // Each message gets its newline appended and its length raised by one to match; the closing
    // NULL ends main's loop over the messages.
    body += "/* What zem sim says when it loads the model. */\nstatic const char *const load_message[] = {\n";
    std::string lengths = "static const size_t load_message_length[] = {\n";
    for (std::size_t i = 0; i < m_.load_messages.size(); ++i) {
      body += "  " + text(m_.load_messages[i] + "\n", "load_message_" + number(i), arrays, true) + ",\n";
      lengths += "  " + number(m_.load_messages[i].size() + 1) + ",\n";
    }
    body += "  NULL\n};\n\n" + lengths + "  0\n};\n";
    // The arrays that text() produced for configurations and messages go ahead of the body that
    // names them.
    r += arrays + body;
    r += fill(kHarnessMain);
    return r;
  }

  // main resets and prints instant 0, then reads line by line. A line is skipped when its first
  // byte other than space, tab or carriage return is '#'. Otherwise the words before any '#' are
  // split and checked: a non-name ends the run with status 1, duplicates are dropped, and unknown
  // names are accepted but mark no signal. The possible outcomes are listed before the step, the
  // step is checked against the first of them, and all of them are printed when there are several.
  // Reading failures give status 2.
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
  long low = 0, high = (long)@U_SIGNALS - 1;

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
  bool present[@U_SIGNALS + 1];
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
      present[k] = false;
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
        present[place] = true;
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
    n = possible(s.state, present, list);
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

  // References, not copies: the model and the options must outlive the writer.
  const gen_model& m_;
  const gen_emit_options& o_;
  // p_ is the prefix as given, for functions, types and signal places; u_ is its upper-case form,
  // for macros and action places.
  std::string p_, u_;
  // Indexed in parallel with m_.signals, m_.actions and m_.states respectively.
  std::vector<std::string> signal_id_, action_id_, state_id_;
  // C type names for a count and for a state number, chosen by the constructor from the model's
  // sizes.
  std::string count_type_, state_type_;
};

}  // namespace

// A writer lives only for this call, which returns its files in the order files() gives them.
std::vector<zem_gen_file> gen_emit_c(const gen_model& m, const gen_emit_options& o) {
  return c_writer(m, o).files();
}
