// The Verilog-2005 code of a model: PREFIX.v and, with the harness,
// PREFIX_tb.v.
#include <algorithm>
#include <string>

#include "gen/emit.h"
#include "gen/names.h"

namespace {

std::string number(std::size_t n) { return std::to_string(n); }

// Bits to hold 0 to `most`, at least one.
std::size_t bits(std::size_t most) {
  // Starting at one keeps a width of one bit for `most` 0, and the loop stops at 64. For `most` 5
  // the shifts give 2, then 1, then 0, so the result is 3 bits; `most` 8 gives 4.
  std::size_t b = 1;
  while (b < 64 && (most >> b) != 0) ++b;
  return b;
}

// The longest word the testbench reads, and the most different words a line.
constexpr std::size_t kWordBytes = 1024;
// The testbench keeps the first kWordBytes bytes of a word and counts the rest, so longer names
// can never match. On a line it keeps at most kLineWords different words and drops later new ones
// without a message.
constexpr std::size_t kLineWords = 256;

// The constructor fixes every name and width from the model once; module() and testbench() then
// both read them, so the ports, registers and states in PREFIX.v and PREFIX_tb.v always agree.
class verilog_writer {
 public:
  verilog_writer(const gen_model& m, const gen_emit_options& o) : m_(m), o_(o), p_(o.prefix) {
    // Ports named after the signals and the action texts alone: a signal or
    // an action added to the model renames no other port.
    input_ = gen_stable_identifiers(m.signals, "in_", false);
    // One output port per action text, in the order of m.actions, so output i counts action i.
    output_ = gen_stable_identifiers(m.actions, "out_", false);
    for (std::size_t i = 0; i < m.actions.size(); ++i)
      width_.push_back(bits(i < m.most.size() ? m.most[i] : 0));
    for (std::size_t i = 0; i < m.states.size(); ++i) {
      // The index keeps the state names distinct even when two configurations give the same
      // identifier part. State 2 whose part is p becomes S2_p; with an empty part it is just S2.
      const std::string part = gen_identifier_part(m.states[i].configuration);
      state_.push_back("S" + number(i) + (part.empty() ? "" : "_" + part));
    }
    // Wide enough for the largest state index; with no states it still gets one bit. Five states
    // give index 4 at most, so 3 bits.
    state_bits_ = bits(m.states.empty() ? 0 : m.states.size() - 1);
  }

  // The module always comes first; the testbench follows only with the harness option, and both
  // are named from the prefix.
  std::vector<zem_gen_file> files() {
    std::vector<zem_gen_file> r;
    r.push_back({p_ + ".v", module()});
    if (o_.harness) r.push_back({p_ + "_tb.v", testbench()});
    return r;
  }

 private:
  // The file's name and purpose, a bare comment line, then the made-by text, all wrapped as
  // Verilog line comments.
  std::string banner(const std::string& name, const std::string& what) const {
    return gen_wrap(name + ": " + what, "// ") + "//\n" + gen_wrap(gen_made_by(m_, o_), "// ");
  }

  // A width of one gives a plain scalar with no range. Otherwise the range carries a trailing
  // space so it can stand just before the name; width 3 gives "[2:0] ".
  std::string range(std::size_t width) const {
    return width == 1 ? std::string() : "[" + number(width - 1) + ":0] ";
  }

  // A sized decimal literal, so each constant matches the register it is given to: literal(3, 5)
  // is "3'd5".
  std::string literal(std::size_t width, std::size_t value) const {
    return number(width) + "'d" + number(value);
  }

  // All the transitions of the outcome as one disjunction; gen_expression_any gives "1" when one
  // of them always holds. The map from names needs m_.signals sorted and holding every name a
  // condition uses. The position lower_bound finds then indexes input_, which was built in the
  // same order.
  std::string condition_of(const gen_outcome& o) const {
    std::vector<const condition*> any;
    for (int k : o.transitions) any.push_back(&m_.transitions[static_cast<std::size_t>(k)].cond);
    return gen_expression_any(any, [this](const std::string& n) {
      const auto it = std::lower_bound(m_.signals.begin(), m_.signals.end(), n);
      return input_[static_cast<std::size_t>(it - m_.signals.begin())];
    });
  }

  // Assignments of the counts of `outputs` (ascending, repeated) to the
  // registers named by `name`.
  std::string counts(const std::vector<int>& outputs, const std::string& indent,
                     const std::string& prefix) const {
    // `outputs` must be ascending so that equal indices stand together, and each run becomes one
    // assignment. For {0, 0, 2}, output 0 gets 2 and output 2 gets 1, each as a literal of its own
    // width. Outputs not listed are not assigned here and keep what was given before.
    std::string r;
    for (std::size_t i = 0; i < outputs.size();) {
      std::size_t j = i;
      while (j < outputs.size() && outputs[j] == outputs[i]) ++j;
      const std::size_t a = static_cast<std::size_t>(outputs[i]);
      r += indent + prefix + output_[a] + " = " + literal(width_[a], j - i) + ";\n";
      i = j;
    }
    return r;
  }

  std::string module() const {
    std::string r = banner(p_ + ".v", "the automaton of " + gen_comment(m_.file) +
                                          " as a Verilog-2005 module.");
    r += R"V(//
// Every rising edge of the clock is one instant:
// - with reset high, the automaton is entered (the start): the state
//   becomes the initial one and each output the number of times its action
//   text was performed by entering it;
// - otherwise the inputs present (high) are the signals of the instant: the
//   state moves as zem sim --first says, and each output becomes the number
//   of times its action text was performed in the instant.
// The outputs and the state are registers: they show the instant until the
// next edge. Where several outcomes are possible, the first in the order
// zem sim lists them is taken. No latch: every register is written on the
// edge, and the next values are given in full before the case.
)V";
    // With `default_nettype none`, a misspelled net is an error rather than a new wire; the
    // setting goes back to wire at the end of the module.
    r += "`default_nettype none\n\nmodule " + p_ + " (\n  input wire clock,\n  input wire reset, // synchronous, high: enters the automaton\n";
    for (std::size_t i = 0; i < input_.size(); ++i)
      r += "  input wire " + input_[i] + ", // " + gen_comment(m_.signals[i]) + "\n";
    for (std::size_t i = 0; i < output_.size(); ++i)
      r += "  output reg " + range(width_[i]) + output_[i] + ", // times \"" +
           gen_comment(m_.actions[i]) + "\" was performed\n";
    r += "  output reg " + range(state_bits_) + "state // the active state, one of the S* below\n);\n\n";

    r += "  // The states: one per configuration of the model.\n";
    for (std::size_t i = 0; i < state_.size(); ++i)
      r += "  localparam " + range(state_bits_) + state_[i] + " = " + literal(state_bits_, i) +
           "; // " + gen_comment(m_.states[i].configuration) + "\n";
    // The next values, worked out by the combinational block, that the clocked block copies.
    r += "\n  reg " + range(state_bits_) + "next_state;\n";
    for (std::size_t i = 0; i < output_.size(); ++i)
      r += "  reg " + range(width_[i]) + "next_" + output_[i] + ";\n";

    r += "\n  // What the instant does: the outcomes of each state in the order zem sim\n"
         "  // lists them, the first whose condition holds taken.\n";
    // The state kept and every count zero before the case, so a state with no outcomes, or none
    // whose condition holds, stays where it is and performs nothing. Each next value is assigned
    // on every path, which is what keeps latches out.
    r += "  always @* begin\n    next_state = state;\n";
    for (std::size_t i = 0; i < output_.size(); ++i)
      r += "    next_" + output_[i] + " = " + literal(width_[i], 0) + ";\n";
    r += "    case (state)\n";
    for (std::size_t s = 0; s < m_.states.size(); ++s) {
      const gen_state& st = m_.states[s];
      r += "      " + state_[s] + ": begin // " + gen_comment(st.origin) + "\n";
      // `first` decides whether an "else" is needed. `always` is set by an outcome whose condition
      // is constant 1; no later outcome can then be reached, so those are only listed in comments.
      bool first = true, always = false;
      for (const gen_outcome& o : st.outcomes) {
        if (always) {
          r += "        // also possible in the same instants, never taken first:";
          for (int k : o.transitions) r += " t" + number(static_cast<std::size_t>(k));
          r += "\n";
          continue;
        }
        for (int k : o.transitions)
          r += "        // t" + number(static_cast<std::size_t>(k)) + ": " +
               gen_comment(m_.transitions[static_cast<std::size_t>(k)].origin) + "\n";
        const std::string cond = condition_of(o);
        // A condition that always holds gets a bare block. Outcomes with conditions a, 1 and b
        // give "if (a)", then "else begin", then only a comment naming b's transitions.
        if (cond == "1") {
          r += first ? "        begin\n" : "        else begin\n";
          always = true;
        } else {
          r += std::string("        ") + (first ? "" : "else ") + "if (" + cond + ") begin\n";
        }
        r += counts(o.outputs, "          ", "next_");
        // Each branch ends by moving to the outcome's target state.
        r += "          next_state = " + state_[static_cast<std::size_t>(o.target)] + ";\n        end\n";
        first = false;
      }
      r += "      end\n";
    }
    r += "      default: ; // no such state: it stays, performing nothing\n    endcase\n  end\n\n";

    // Reset wins over the next values: the start is taken whatever the inputs and the state are.
    r += "  always @(posedge clock) begin\n    if (reset) begin\n";
    r += "      // The start: " + gen_comment(m_.start_origin) + "\n";
    for (std::size_t i = 0; i < output_.size(); ++i) {
      std::size_t n = 0;
      // Output i counts how often i appears in start_outputs. With {1, 1}, output 1 starts at 2
      // and every other output at 0.
      for (int a : m_.start_outputs) n += static_cast<std::size_t>(a) == i;
      r += "      " + output_[i] + " <= " + literal(width_[i], n) + ";\n";
    }
    r += "      state <= " + state_[static_cast<std::size_t>(m_.initial)] + ";\n    end else begin\n";
    for (std::size_t i = 0; i < output_.size(); ++i)
      r += "      " + output_[i] + " <= next_" + output_[i] + ";\n";
    r += "      state <= next_state;\n    end\n  end\n\nendmodule\n\n`default_nettype wire\n";
    return r;
  }

  // ---------------------------------------------------------------------
  // The testbench

  std::string testbench() const {
    // The banner carries the commands that compile and run the testbench with Icarus Verilog.
    std::string r = banner(p_ + "_tb.v", "runs " + p_ + ".v on instants and prints what zem sim --first prints.");
    r += "//\n//   iverilog -g2005 -o " + p_ + "_tb " + p_ + ".v " + p_ + "_tb.v\n";
    r += "//   vvp -n " + p_ + "_tb +inputs=FILE\n//\n";
    r += R"V(// Reads the instants of FILE one a line as zem sim reads them, and prints on
// standard output what zem sim --first prints for the model, and its
// messages on standard error, word for word; the exit status is the
// simulator's own. Words of up to 1024 bytes and 256 different words a line.
// Where several outcomes are possible it lists them all, and checks that
// the module took the first.
)V";
    r += "\nmodule " + p_ + "_tb;\n";
    // The descriptor the Verilog standard predefines for standard error, used by $fwrite for the
    // messages.
    r += "  localparam STDERR = 32'h8000_0002;\n";
    r += "  localparam WORD = " + number(kWordBytes) + ", WORDS = " + number(kLineWords) + ";\n\n";
    r += "  reg clock = 1'b0;\n  reg reset = 1'b0;\n";
    for (const std::string& in : input_) r += "  reg " + in + " = 1'b0;\n";
    for (std::size_t i = 0; i < output_.size(); ++i)
      r += "  wire " + range(width_[i]) + output_[i] + ";\n";
    r += "  wire " + range(state_bits_) + "state;\n\n";
    r += "  " + p_ + " dut (\n    .clock(clock),\n    .reset(reset),\n";
    for (const std::string& in : input_) r += "    ." + in + "(" + in + "),\n";
    for (const std::string& out : output_) r += "    ." + out + "(" + out + "),\n";
    r += "    .state(state)\n  );\n\n";

    // The outcomes of each state: which are possible, what they do.
    std::size_t widest = 1, outcomes = 0;
    // `widest` starts at one, so the `possible` array is never declared empty, even for a model
    // whose states have no outcomes.
    for (const gen_state& st : m_.states) {
      widest = std::max(widest, st.outcomes.size());
      outcomes += st.outcomes.size();
    }
    r += "  integer possible_count;\n  integer possible [0:" + number(widest) + "];\n\n";
    r += "  // The outcomes possible in the state at the instant of the inputs, in\n"
         "  // the order zem sim lists them.\n";
    r += "  task find_possible;\n    begin\n      possible_count = 0;\n      case (state)\n";
    // The outcomes are numbered across all states, in state order. With two outcomes in state 0
    // and one in state 1, they are 0, 1 and 2. `target` and `all` are indexed by that number for
    // the tasks below.
    std::size_t next = 0;
    std::vector<std::size_t> target;
    std::vector<const gen_outcome*> all;
    for (std::size_t s = 0; s < m_.states.size(); ++s) {
      const gen_state& st = m_.states[s];
      // A state with no outcomes gets no case item; it falls to the default and leaves
      // possible_count at zero.
      if (st.outcomes.empty()) continue;
      // The case item is the plain state index, which equals the value of that state's localparam.
      r += "        " + number(s) + ": begin\n";
      for (const gen_outcome& o : st.outcomes) {
        const std::string cond = condition_of(o);
        const std::string add = "begin possible[possible_count] = " + number(next) +
                                "; possible_count = possible_count + 1; end\n";
        r += cond == "1" ? "          " + add : "          if (" + cond + ") " + add;
        target.push_back(static_cast<std::size_t>(o.target));
        all.push_back(&o);
        ++next;
      }
      r += "        end\n";
    }
    r += "        default: ;\n      endcase\n    end\n  endtask\n\n";

    // From an outcome's number to the index of its target state; any other number gives -1.
    r += "  function integer outcome_target;\n    input integer k;\n    begin\n"
         "      outcome_target = -1;\n      case (k)\n";
    for (std::size_t k = 0; k < all.size(); ++k)
      r += "        " + number(k) + ": outcome_target = " + number(target[k]) + ";\n";
    r += "        default: ;\n      endcase\n    end\n  endfunction\n\n";

    // Printing.
    r += "  integer printed;\n\n  task print_quoted;\n    input integer a;\n    begin\n"
         "      if (printed > 0) $write(\" \");\n      printed = printed + 1;\n      case (a)\n";
    // Each action text quoted, with a space before every text but the first of a line; `printed`
    // counts the texts written so far.
    for (std::size_t a = 0; a < m_.actions.size(); ++a)
      r += "        " + number(a) + ": $write(\"\\\"" + gen_verilog_format(m_.actions[a]) + "\\\"\");\n";
    r += "        default: ;\n      endcase\n    end\n  endtask\n\n";

    r += "  // The outputs of the module: \"(none)\", or every text performed, quoted.\n";
    r += "  task print_counts;\n    integer i;\n    begin\n      printed = 0;\n";
    // Each output's count read back from the module, printed as that many quoted texts, grouped by
    // action index.
    for (std::size_t a = 0; a < output_.size(); ++a)
      r += "      for (i = 0; i < " + output_[a] + "; i = i + 1) print_quoted(" + number(a) + ");\n";
    r += "      if (printed == 0) $write(\"(none)\");\n    end\n  endtask\n\n";

    // Unlike print_counts, this lists an outcome's own outputs in their stored order. Outcomes
    // that perform nothing get no case item and print "(none)".
    r += "  task print_outcome;\n    input integer k;\n    begin\n      printed = 0;\n      case (k)\n";
    for (std::size_t k = 0; k < all.size(); ++k) {
      if (all[k]->outputs.empty()) continue;
      r += "        " + number(k) + ": begin";
      for (int a : all[k]->outputs) r += " print_quoted(" + number(static_cast<std::size_t>(a)) + ");";
      r += " end\n";
    }
    r += "        default: ;\n      endcase\n      if (printed == 0) $write(\"(none)\");\n    end\n  endtask\n\n";

    r += "  task print_configuration;\n    input integer s;\n    begin\n      case (s)\n";
    for (std::size_t s = 0; s < m_.states.size(); ++s)
      r += "        " + number(s) + ": $write(\"" + gen_verilog_format(m_.states[s].configuration) + "\");\n";
    r += "        default: ;\n      endcase\n    end\n  endtask\n\n";

    // The module took the first possible outcome.
    r += "  integer expected [0:" + number(m_.actions.size()) + "];\n\n";
    r += "  // What outcome k performs: how many times each action text.\n";
    // The array runs one past the last action, so it is never empty. Counts are set by runs of
    // equal indices, as in counts(); for k of -1, every count stays zero.
    r += "  task expect_outcome;\n    input integer k;\n    integer a;\n    begin\n"
         "      for (a = 0; a <= " + number(m_.actions.size()) + "; a = a + 1) expected[a] = 0;\n"
         "      case (k)\n";
    for (std::size_t k = 0; k < all.size(); ++k) {
      const std::vector<int>& out = all[k]->outputs;
      if (out.empty()) continue;
      r += "        " + number(k) + ": begin";
      for (std::size_t i = 0; i < out.size();) {
        std::size_t j = i;
        while (j < out.size() && out[j] == out[i]) ++j;
        r += " expected[" + number(static_cast<std::size_t>(out[i])) + "] = " + number(j - i) + ";";
        i = j;
      }
      r += " end\n";
    }
    r += "        default: ;\n      endcase\n    end\n  endtask\n\n";
    r += "  integer expected_state;\n  reg agrees;\n\n";
    // With no possible outcome, the module must keep its state and show zero counts, matching the
    // defaults of its combinational block. Otherwise it must match the first possible outcome. The
    // === and !== comparisons treat an unknown value as a mismatch, and any mismatch ends the run
    // with a message on standard error.
    r += "  task check_step;\n    input integer before;\n    begin\n"
         "      expect_outcome(possible_count > 0 ? possible[0] : -1);\n"
         "      expected_state = possible_count > 0 ? outcome_target(possible[0]) : before;\n"
         "      agrees = state === expected_state;\n";
    for (std::size_t a = 0; a < output_.size(); ++a)
      r += "      if (" + output_[a] + " !== expected[" + number(a) + "]) agrees = 1'b0;\n";
    r += "      if (!agrees) begin\n        $fwrite(STDERR, \"" + p_ +
         "_tb: the module did not take the first possible outcome in state %0d\\n\", before);\n"
         "        $finish;\n      end\n    end\n  endtask\n\n";

    r += "  // The inputs of one instant: the signals present of the line.\n";
    // Bytes shift into a word from the right, so its last byte sits in the low bits, and the low
    // bytes compare against a string literal of the same length. For a signal "go", the test is n
    // == 2 && w[15:0] == "go".
    r += "  task set_input;\n    input [8*WORD-1:0] w;\n    input integer n;\n    begin\n";
    // Names longer than a word the testbench keeps cannot be matched.
    for (std::size_t i = 0; i < m_.signals.size(); ++i)
      if (m_.signals[i].size() <= kWordBytes)
        r += "      if (n == " + number(m_.signals[i].size()) + " && w[" +
           number(8 * m_.signals[i].size() - 1) + ":0] == \"" + m_.signals[i] + "\") " +
           input_[i] + " = 1'b1;\n";
    // Every input goes low before the words of an instant are applied, so no signal carries over
    // from the previous line.
    r += "    end\n  endtask\n\n  task clear_inputs;\n    begin\n";
    for (const std::string& in : input_) r += "      " + in + " = 1'b0;\n";
    r += "    end\n  endtask\n";
    r += "\n  task print_load_messages;\n    begin\n";
    // The model's load messages go to standard error before instant 0, each line passed through
    // gen_verilog_format.
    for (const std::string& line : m_.load_messages)
      r += "      $fwrite(STDERR, \"" + gen_verilog_format(line) + "\\n\");\n";
    r += "    end\n  endtask\n";
    r += kTestbenchMain;
    return r;
  }

  // One clock pulse per tick, with one time unit on each side. One reset pulse gives instant 0.
  // Then a line runs one instant, an empty line one with no signal, and a line whose first
  // non-blank byte is # none. A word fails when it is a keyword or holds bytes other than letters,
  // digits and underscore; the first such word ends the run with a message. Repeated names count
  // once, and a last line without its newline still counts.
  static constexpr const char* kTestbenchMain = R"V(
  task tick;
    begin
      #1 clock = 1'b1;
      #1 clock = 1'b0;
    end
  endtask

  function is_word_byte;
    input integer c;
    begin
      is_word_byte = (c >= "a" && c <= "z") || (c >= "A" && c <= "Z") || (c >= "0" && c <= "9") ||
                     c == "_";
    end
  endfunction

  function is_separator;
    input integer c;
    begin
      // White space as zem sim reads it, and the comma.
      is_separator = c == " " || c == 9 || c == 10 || c == 11 || c == 12 || c == 13 || c == ",";
    end
  endfunction

  reg [8*1024-1:0] path;
  integer fd, c, line_number, instant, i, before;
  // The line being read: where it is, its words.
  reg at_start, in_comment, comment_line, bad, any_byte;
  reg [8*WORD-1:0] word, bad_word;
  integer word_length, word_bytes, words;
  reg valid;
  reg [8*WORD-1:0] line_word [0:WORDS-1];
  integer line_word_length [0:WORDS-1];

  // A word ends: a signal name is kept (once), anything else is the line's
  // first bad word unless there was one.
  task end_word;
    integer k;
    reg seen;
    begin
      if (word_length > 0 && !bad) begin
        valid = word_bytes == word_length &&
                !(word_length == 3 && word[23:0] == "and") &&
                !(word_length == 2 && word[15:0] == "or") &&
                !(word_length == 3 && word[23:0] == "not") &&
                !(word_length == 4 && word[31:0] == "true") &&
                !(word_length == 5 && word[39:0] == "false");
        if (!valid) begin
          bad = 1'b1;
          bad_word = word;
        end else begin
          seen = 1'b0;
          for (k = 0; k < words; k = k + 1)
            if (line_word_length[k] == word_length && line_word[k] == word) seen = 1'b1;
          if (!seen && words < WORDS) begin
            line_word[words] = word;
            line_word_length[words] = word_length;
            words = words + 1;
          end
        end
      end
      word = 0;
      word_length = 0;
      word_bytes = 0;
    end
  endtask

  task start_line;
    begin
      at_start = 1'b1;
      in_comment = 1'b0;
      comment_line = 1'b0;
      bad = 1'b0;
      any_byte = 1'b0;
      word = 0;
      word_length = 0;
      word_bytes = 0;
      words = 0;
    end
  endtask

  // One instant: the inputs set, the possible outcomes found, the module
  // stepped, and what zem sim prints printed.
  task run_instant;
    integer k;
    begin
      instant = instant + 1;
      $write("instant %0d:", instant);
      for (k = 0; k < words; k = k + 1) $write(" %0s", line_word[k]);
      if (words == 0) $write(" (no signal)");
      $write("\n");
      clear_inputs;
      for (k = 0; k < words; k = k + 1) set_input(line_word[k], line_word_length[k]);
      find_possible;
      before = state;
      tick;
      check_step(before);
      if (possible_count > 1) begin
        $write("  non-deterministic: %0d possible outcomes, the first taken\n", possible_count);
        for (k = 0; k < possible_count; k = k + 1) begin
          $write("  %0d. outputs: ", k + 1);
          print_outcome(possible[k]);
          $write("\n     configuration: ");
          print_configuration(outcome_target(possible[k]));
          $write("\n");
        end
      end else begin
        $write("  outputs: ");
        print_counts;
        $write("\n  configuration: ");
        print_configuration(state);
        $write("\n");
      end
    end
  endtask

  initial begin
    if (!$value$plusargs("inputs=%s", path)) begin
      $fwrite(STDERR, "usage: vvp -n SIMULATION +inputs=FILE\n");
      $finish;
    end
    fd = $fopen(path, "rb");
    if (fd == 0) begin
      $fwrite(STDERR, "zem sim: cannot read %0s\n", path);
      $finish;
    end
    print_load_messages;
    reset = 1'b1;
    tick;
    reset = 1'b0;
    $write("instant 0 (start)\n  outputs: ");
    print_counts;
    $write("\n  configuration: ");
    print_configuration(state);
    $write("\n");

    line_number = 0;
    instant = 0;
    start_line;
    c = $fgetc(fd);
    while (c != -1) begin
      any_byte = 1'b1;
      if (c == 10) begin
        line_number = line_number + 1;
        end_word;
        if (bad) begin
          $fwrite(STDERR, "zem sim: line %0d: '%0s' is not a signal name\n", line_number, bad_word);
          $finish;
        end
        if (!comment_line) run_instant;
        start_line;
      end else if (!in_comment) begin
        if (at_start && (c == " " || c == 9 || c == 13)) begin
          // still the line's leading blanks
        end else if (at_start && c == "#") begin
          comment_line = 1'b1;
          in_comment = 1'b1;
        end else begin
          at_start = 1'b0;
          if (c == "#") begin
            end_word;
            in_comment = 1'b1;
          end else if (is_separator(c)) begin
            end_word;
          end else begin
            if (word_length < WORD) word = {word[8*WORD-9:0], c[7:0]};
            word_length = word_length + 1;
            if (is_word_byte(c)) word_bytes = word_bytes + 1;
          end
        end
      end
      c = $fgetc(fd);
    end
    // A last line without its newline.
    if (any_byte) begin
      line_number = line_number + 1;
      end_word;
      if (bad) begin
        $fwrite(STDERR, "zem sim: line %0d: '%0s' is not a signal name\n", line_number, bad_word);
        $finish;
      end
      if (!comment_line) run_instant;
    end
    $finish;
  end

endmodule
)V";

  // References: the model and the options must outlive the writer.
  const gen_model& m_;
  const gen_emit_options& o_;
  std::string p_;
  // Identifiers of the signals, the action texts and the states, each in the order of its vector
  // in the model.
  std::vector<std::string> input_, output_, state_;
  std::vector<std::size_t> width_;
  std::size_t state_bits_ = 1;
};

}  // namespace

// A temporary writer makes the text of both files at once and returns them.
std::vector<zem_gen_file> gen_emit_verilog(const gen_model& m, const gen_emit_options& o) {
  return verilog_writer(m, o).files();
}
