// Reading the text form: every construct, the messages of a text with errors,
// and the reader on several threads at once.
#include "text/text_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/text/text_support.h"
#include "text/text_writer.h"

namespace {

// Every read goes through fixed options: output folder "dir" and the given base. The files of
// inline automata are named from these two, as "dir/out_cycle.zem" further down. An empty base
// means no output file, which one test uses to draw an error.
text_read_result read(const std::string& text, const std::string& base = "out") {
  text_read_options options;
  options.output_folder = "dir";
  options.output_base = base;
  return text_read(text, options);
}

// The diagnostics are formatted against the name "t.zt" and the text itself, so each message
// carries line:column, the source line and a caret underline. The tests compare this whole string,
// so wording, order and caret width all count.
std::string messages(const std::string& text, const std::string& base = "out") {
  const text_read_result r = read(text, base);
  return text_format_diagnostics("t.zt", text, r.diagnostics);
}

// The canonical text of the one automaton a text holds.
std::string canonical(const std::string& text) {
  // A failed read is reported with EXPECT rather than ASSERT, so the caller's own comparison still
  // runs and shows what was produced.
  text_read_result r = read(text);
  EXPECT_TRUE(r.ok()) << text_format_diagnostics("t.zt", text, r.diagnostics);
  // With no automaton there is nothing to index: the empty string then fails the caller's
  // comparison instead of reading past an empty vector.
  if (r.automata.empty()) return std::string();
  return text_write(*r.automata[0].doc);
}

}  // namespace

TEST(TextReader, PressWrittenByHand) {
  const std::string text = R"(automaton press
input start, stop, pause
output motor, heater, lamp

state Idle
state Working runs "lib/cycle.zem" entry "emit lamp"
state Stopped

initial -> Idle
Idle -> Working when start
Working -> Working suspension when pause
Working -> Stopped weak abort when stop do "emit motor"
Working -> Idle normal termination
)";
  text_read_result r = read(text);
  ASSERT_TRUE(r.ok()) << text_format_diagnostics("t.zt", text, r.diagnostics);
  ASSERT_EQ(r.automata.size(), 1u);
  // The text has no @at or @label clauses, and given.complete() is expected false for it. In the
  // dump, the action table follows first use: "emit lamp" (#0) is Working's entry and "emit motor"
  // (#1) is the weak abort's action. The kind codes trace as: no kind gives 1, suspension 2, weak
  // abort 0, normal termination 3. The initial transition comes from -1, and pre/post list the
  // incoming and outgoing transitions: Idle has pre [0 4], the initial one and Working's
  // termination.
  EXPECT_FALSE(r.automata[0].given.complete());
  // Positions are left at 0 for the layout; the rest is what press.zem holds.
  EXPECT_EQ(text_exact_dump(*r.automata[0].doc),
            "module \"press\" model 3 encapsulation 0\n"
            "types []\n"
            "inputs [\"start\":\"bool\" \"stop\":\"bool\" \"pause\":\"bool\"]\n"
            "sensors []\n"
            "outputs [\"motor\":\"bool\" \"heater\":\"bool\" \"lamp\":\"bool\"]\n"
            "locals []\n"
            "variables []\n"
            "run \"lib\" \"cycle\" \"cycle\"\n"
            "  inputs []\n"
            "  sensors []\n"
            "  outputs []\n"
            "action \"emit lamp\"\n"
            "action \"emit motor\"\n"
            "state 0 kind 1 \"Idle\" at 0 0 diameter 1 run -1 \"\" actions [] pre [0 4] post [1]\n"
            "state 1 kind 1 \"Working\" at 0 0 diameter 1.4705882352941178 run 0 \"\" actions [0] "
            "pre [1 2] post [2 3 4]\n"
            "state 2 kind 1 \"Stopped\" at 0 0 diameter 1 run -1 \"\" actions [] pre [3] post []\n"
            "transition 0 -1 -> 0 kind 1 priority 0 points [] label 0 0 \"\" actions []\n"
            "transition 1 0 -> 1 kind 1 priority 0 points [] label 0 0 \"start\" actions []\n"
            "transition 2 1 -> 1 kind 2 priority 0 points [] label 0 0 \"pause\" actions []\n"
            "transition 3 1 -> 2 kind 0 priority 0 points [] label 0 0 \"stop\" actions [1]\n"
            "transition 4 1 -> 0 kind 3 priority 0 points [] label 0 0 \"\" actions []\n");
}

TEST(TextReader, EveryConstructAndItsCanonicalForm) {
  const std::string text = R"(/* every construct */ automaton "all" model marvo
type level_t, "9t"
input a, b: int, "when": ""
sensor s
output o
local l: level_t
variable v: int
function f(int, level_t): bool, g(): int
constant k: int = 12, w: bool = true, "": text = "a b",
  n: real = -1.5e3
action "x", "y", "x"
run "lib/sub.zem" module m {
  input a
  output o: int
}
run "lib/sub.zem"

state A entry "x", #2, "z" @at(1, 2)
final state "B b" runs #1 renaming "p/q" @at(3.5, -4)
state C runs #7 @at(0, 0)
state D kind 1 @at(0.000025, 1234567)
state "" @at(9, 9)
state "" @at(10, 10)

initial -> A do "y" @label(0, 0)
A -> "B b" strong abort priority 2 when a and not (b or c) do #9 @via(1, 1) (2, 2) @label(5, 5)
"B b" -> A weak abort when "level > 3" @label(1, 1)
A -> C suspension when () @label(1, 1)
C -> D normal termination @label(1, 1)
D -> #4 kind 7 when "multi\nline\ttab" @label(1, 1)
#5 -> #-1 kind -2147483648 @label(1, 1)
)";
  EXPECT_EQ(canonical(text),
            R"(automaton all model marvo

type level_t, "9t"
input a, b: int, "when": ""
sensor s
output o
local l: level_t
variable v: int

run "lib/sub.zem" module m {
  input a
  output o: int
}
run "lib/sub.zem"

function f(int, level_t): bool
function g(): int
constant k: int = 12
constant w: bool = true
constant "": text = "a b"
constant n: real = -1.5e3

action "x", "y", "x", "z"

state A entry "x", #2, "z" @at(1, 2)
final state "B b" runs #1 renaming "p/q" @at(3.5, -4)
state C runs #7 @at(0, 0)
state D @at(0.000025, 1234567)
state "" @at(9, 9)
state "" @at(10, 10)

initial -> A do "y" @label(0, 0)
A -> "B b" priority 2 when a and not (b or c) do #9 @via(1, 1) (2, 2) @label(5, 5)
"B b" -> A weak abort when "level > 3" @label(1, 1)
A -> C suspension when () @label(1, 1)
C -> D normal termination @label(1, 1)
D -> #4 kind 7 when "multi\nline\ttab" @label(1, 1)
#5 -> #-1 kind -2147483648 @label(1, 1)
)");
}

TEST(TextReader, TablesBuiltInOrderOfFirstUse) {
  // No declaration: the action and run tables are what the text uses, in
  // its order. The canonical text puts the states first: the action table
  // then no longer comes in the order of its first use, so it is declared.
  const std::string text = R"(automaton t
state A runs "b.zem" entry "1" @at(0, 0)
A -> B do "2", "1" @label(0, 0)
state B runs "lib/a.zem" entry "3" @at(0, 0)
state C runs "b.zem" @at(0, 0)
)";
  // A run path without a folder is written back with "./". State C reuses the "b.zem" entry
  // instead of adding a third. The run table needs no declaration: with states first, its order of
  // first use is unchanged.
  EXPECT_EQ(canonical(text), R"(automaton t

action "1", "2", "3"

state A runs "./b.zem" entry "1" @at(0, 0)
state B runs "lib/a.zem" entry "3" @at(0, 0)
state C runs "./b.zem" @at(0, 0)

A -> B do "2", "1" @label(0, 0)
)");
}

TEST(TextReader, DefaultKindFollowsTheModel) {
  // Under model basic a transition without a kind gets code 0, the weak abort. The explicit strong
  // abort draws a warning whose underline spans both words, from column 8.
  text_read_result r = read("automaton t model basic\nstate A\nA -> A\nA -> A strong abort\n");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(zem_kind_code(r.automata[0].doc->transitions()[0].mon_type_trans()), 0);
  EXPECT_EQ(
      text_format_diagnostics(
          "t.zt", "automaton t model basic\nstate A\nA -> A\nA -> A strong abort\n", r.diagnostics),
      "t.zt:4:8: warning: the .zem file of a basic model does not keep transition kinds: this "
      "transition is read back as a weak abort\n"
      "A -> A strong abort\n"
      "       ^~~~~~~~~~~~\n");
  // Without a model clause, the default kind code is 1, the same code marvo and synccharts give in
  // the next test.
  r = read("automaton t\nstate A\nA -> A\n");
  EXPECT_EQ(zem_kind_code(r.automata[0].doc->transitions()[0].mon_type_trans()), 1);
}

// Every model, named or numbered: the kind a transition takes without one,
// whether a kind given is kept, where regions may be written, and the header
// the canonical text gives the model back with.
TEST(TextReader, WhatEachModelKeeps) {
  // One row per model. Every row is read twice: once with transitions, and once with a region.
  struct {
    const char* model;  // as written after "model"
    // Expected from modele(): a number after "model" is kept as it stands, so "7" gives 7.
    int code;
    // When false, a transition without a kind becomes a weak abort, and the explicit suspension
    // draws exactly one warning.
    bool stores_kinds;
    // Whether a region statement reads without error. Only par_automata allows it.
    bool parallel;
    const char* header;  // of the canonical text
  } const cases[] = {
      {"basic", 0, false, false, "automaton t model basic\n"},
      {"par_automata", 1, false, true, "automaton t model par_automata\n"},
      {"marvo", 2, true, false, "automaton t model marvo\n"},
      {"synccharts", 3, true, false, "automaton t\n"},
      {"7", 7, false, false, "automaton t model 7\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.model);
    const std::string head = std::string("automaton t model ") + c.model + "\n";
    // The first transition takes the model's default kind; the second gives a kind that only the
    // storing models keep.
    const std::string text = head + "state A\nA -> A\nA -> A suspension\n";
    text_read_result r = read(text);
    ASSERT_TRUE(r.ok());
    const zem_tpen_fichier& doc = *r.automata[0].doc;
    EXPECT_EQ(doc.modele(), c.code);
    EXPECT_EQ(doc.model_kind(), zem_model_kind_of(c.code));
    EXPECT_EQ(doc.transitions()[0].mon_type_trans(), c.stores_kinds
                                                         ? zem_transition_kind::strong_abort
                                                         : zem_transition_kind::weak_abort);
    // A kind the model's file does not keep is warned about, once.
    EXPECT_EQ(r.diagnostics.size(), c.stores_kinds ? 0u : 1u)
        << text_format_diagnostics("t.zt", text, r.diagnostics);
    const std::string canonical_text = text_write(*r.automata[0].doc);
    // Only the first line is compared. Synccharts is written with no model clause, while "7" stays
    // numeric.
    EXPECT_EQ(canonical_text.substr(0, canonical_text.find('\n') + 1), c.header);

    // The region text is built from the header alone, so its result depends only on the model.
    const text_read_result regions = read(head + "region R {\n  state S\n}\n");
    EXPECT_EQ(regions.ok(), c.parallel)
        << text_format_diagnostics("t.zt", head, regions.diagnostics);
  }
}

TEST(TextReader, InlineAutomataAndTheirFiles) {
  const std::string text = R"(automaton light
state Running runs automaton cycle {
  state Red
  state Deep runs automaton inner { state X }
  state Again runs blink
  initial -> Red
}
automaton blink model basic {
  state Dark
}
state Blinking runs blink
)";
  text_read_result r = read(text);
  ASSERT_TRUE(r.ok()) << text_format_diagnostics("t.zt", text, r.diagnostics);
  // The automata come in order of appearance: the top one, cycle, inner (nested in cycle), then
  // blink. Only the top one has no file of its own.
  ASSERT_EQ(r.automata.size(), 4u);
  EXPECT_EQ(r.automata[0].file, "");
  EXPECT_EQ(r.automata[1].name, "cycle");
  // An inline automaton's file joins the output base and the names of the enclosing inline
  // automata with '_'. So inner, inside cycle, becomes "dir/out_cycle_inner.zem".
  EXPECT_EQ(r.automata[1].file, "dir/out_cycle.zem");
  EXPECT_EQ(r.automata[2].file, "dir/out_cycle_inner.zem");
  EXPECT_EQ(r.automata[3].file, "dir/out_blink.zem");
  // Blink keeps its own "model basic" (code 0), apart from the synccharts top.
  EXPECT_EQ(r.automata[3].doc->modele(), 0);
  const liste_progs& top = r.automata[0].doc->table_progs_externes();
  ASSERT_EQ(top.size(), 2u);
  // Each run entry keeps the folder, the file name without ".zem" and the module name separately.
  EXPECT_EQ(top[0].chemin() + "|" + top[0].nom_fichier() + "|" + top[0].nom_module(),
            "dir|out_cycle|cycle");
  EXPECT_EQ(top[1].chemin() + "|" + top[1].nom_fichier() + "|" + top[1].nom_module(),
            "dir|out_blink|blink");
  const liste_progs& cycle = r.automata[1].doc->table_progs_externes();
  ASSERT_EQ(cycle.size(), 2u);
  EXPECT_EQ(cycle[0].nom_fichier(), "out_cycle_inner");
  // "Again runs blink" comes before blink's declaration, so a name reference to a top-level inline
  // automaton may point forward.
  EXPECT_EQ(cycle[1].nom_fichier(), "out_blink");  // held by the automaton around
  // Without an output file there is nowhere to write them.
  EXPECT_EQ(messages("automaton t\nstate A runs automaton c { state X }\n", ""),
            "t.zt:2:24: error: the inline automaton 'c' is written to a file of its own beside the "
            "output: give an output file\n"
            "state A runs automaton c { state X }\n"
            "                       ^\n");
}

// The regions of a parallel automaton: written as regions, each with its
// automaton inline, and read as the states that run them.
TEST(TextReader, RegionsOfAParallelAutomaton) {
  const std::string text = R"(automaton abro
input A, B, R
output O

state Cycle runs automaton body {
  state Waiting runs automaton both model par_automata {
    region WaitA {
      state Wait
      final state Done
      initial -> Wait
      Wait -> Done when A
    }
    region WaitB entry "emit go" {
      state Wait
      final state Done
      initial -> Wait
      Wait -> Done when B
    }
    final region Idle
    region Other runs "lib/other.zem"
  }
  state Halt
  initial -> Waiting
  Waiting -> Halt normal termination do "emit O"
}
initial -> Cycle
Cycle -> Cycle strong abort when R
)";
  text_read_result r = read(text);
  ASSERT_TRUE(r.ok()) << text_format_diagnostics("t.zt", text, r.diagnostics);
  // Five automata: abro, body, both, then both's two inline regions. Idle and Other have no inline
  // automaton.
  ASSERT_EQ(r.automata.size(), 5u);
  EXPECT_EQ(r.automata[2].name, "both");
  EXPECT_EQ(r.automata[2].file, "dir/out_body_both.zem");
  // Region files nest like inline automata: body, then both, then the region name.
  EXPECT_EQ(r.automata[3].file, "dir/out_body_both_WaitA.zem");
  EXPECT_EQ(r.automata[4].file, "dir/out_body_both_WaitB.zem");
  zem_tpen_fichier& both = *r.automata[2].doc;
  EXPECT_EQ(both.modele(), 1);
  ASSERT_EQ(both.nbr_etats(), 4);
  const liste_progs& runs = both.table_progs_externes();
  // Inline regions take run entries in order, then the external "lib/other.zem".
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].chemin() + "|" + runs[0].nom_fichier() + "|" + runs[0].nom_module(),
            "dir|out_body_both_WaitA|WaitA");
  EXPECT_EQ(runs[1].nom_module(), "WaitB");
  EXPECT_EQ(runs[2].chemin() + "|" + runs[2].nom_fichier(), "lib|other");
  EXPECT_EQ(both.etats()[0].mon_ident_run(), 0);
  EXPECT_EQ(both.etats()[1].mon_ident_run(), 1);
  // A region with neither "runs" nor braces runs nothing (-1). Being final, it has kind 2.
  EXPECT_EQ(both.etats()[2].mon_ident_run(), -1);
  EXPECT_EQ(zem_kind_code(both.etats()[2].mon_type()), 2);
  EXPECT_EQ(both.etats()[3].mon_ident_run(), 2);
  // Its canonical text writes regions, and reads back as the same document.
  const std::string written = text_write(both);
  // The written form names each region's file instead of repeating it inline, and every region
  // gets @at(0, 0).
  EXPECT_EQ(written,
            "automaton both model par_automata\n"
            "\n"
            "run \"dir/out_body_both_WaitA.zem\" module WaitA\n"
            "run \"dir/out_body_both_WaitB.zem\" module WaitB\n"
            "run \"lib/other.zem\"\n"
            "\n"
            "region WaitA runs \"dir/out_body_both_WaitA.zem\" @at(0, 0)\n"
            "region WaitB runs \"dir/out_body_both_WaitB.zem\" entry \"emit go\" @at(0, 0)\n"
            "final region Idle @at(0, 0)\n"
            "region Other runs \"lib/other.zem\" @at(0, 0)\n");
  text_read_result back = read(written);
  ASSERT_TRUE(back.ok()) << text_format_diagnostics("t.zt", written, back.diagnostics);
  // The exact dumps match, so writing then reading loses nothing that the dump shows.
  EXPECT_EQ(text_exact_dump(*back.automata[0].doc), text_exact_dump(both));
  // "state" still reads in a parallel automaton, as the same document.
  const std::string with_states = "automaton p model par_automata\nstate A runs \"a.zem\"\n"
                                  "final state B\n";
  const std::string with_regions = "automaton p model par_automata\nregion A runs \"a.zem\"\n"
                                   "final region B\n";
  // Both texts must produce the same canonical form, so "state" and "region" build the same states
  // here.
  EXPECT_EQ(canonical(with_states), canonical(with_regions));
}

// "region" is no keyword: a state may be called so, as before, wherever
// it stands, and texts that used the name read as they did.
TEST(TextReader, RegionIsAWordOutsideItsStatement) {
  // "region" is used as an input, a state, both ends of transitions and a condition.
  const std::string text = "automaton t\ninput region\nstate region\nstate B\n"
                           "initial -> region\nregion -> B when region\nB -> region\n";
  text_read_result r = read(text);
  ASSERT_TRUE(r.ok()) << text_format_diagnostics("t.zt", text, r.diagnostics);
  zem_tpen_fichier& doc = *r.automata[0].doc;
  ASSERT_EQ(doc.nbr_transitions(), 3);
  // Transition 1 starts from state 0, the state named "region", and its condition refers to the
  // input of the same name.
  EXPECT_EQ(doc.transitions()[1].mon_ident_etat_amont(), 0);
  EXPECT_EQ(doc.transitions()[1].receptivite_ref(), "region");
  EXPECT_EQ(doc.transitions()[2].mon_ident_etat_aval(), 0);
  EXPECT_EQ(text_write(doc),
            "automaton t\n\ninput region\n\nstate region @at(0, 0)\nstate B @at(0, 0)\n\n"
            "initial -> region @label(0, 0)\nregion -> B when region @label(0, 0)\n"
            "B -> region @label(0, 0)\n");
  // In a parallel automaton, a region called "region" and a transition from it.
  const std::string par = "automaton p model par_automata\nregion region\nregion -> region\n";
  // Here the second line declares a region named "region", while "region -> region" is read as a
  // transition, not as a region statement.
  EXPECT_EQ(canonical(par), "automaton p model par_automata\n\nregion region @at(0, 0)\n\n"
                            "region -> region @label(0, 0)\n");
}

TEST(TextReader, RegionsWhereTheyDoNotBelong) {
  struct error_case {
    const char* text;
    const char* message;
  };
  // Outside par_automata the message names the model in use. Synccharts is named when no model is
  // written. The underline falls on the word "region", even after "final".
  const error_case cases[] = {
      {"automaton t\nregion A\n",
       "t.zt:2:1: error: a region is a state of a parallel automaton: this one is a synccharts "
       "model (a parallel automaton is written 'automaton NAME model par_automata')\n"
       "region A\n"
       "^~~~~~\n"},
      {"automaton t model basic\nfinal region A\n",
       "t.zt:2:7: error: a region is a state of a parallel automaton: this one is a basic model (a "
       "parallel automaton is written 'automaton NAME model par_automata')\n"
       "final region A\n"
       "      ^~~~~~\n"},
      {"automaton t model par_automata\nregion A runs \"a.zem\" { state X }\n",
       "t.zt:2:23: error: a second automaton of this region here\n"
       "region A runs \"a.zem\" { state X }\n"
       "                      ^\n"},
      {"automaton t model par_automata\nregion A { state X } runs \"a.zem\"\n",
       "t.zt:2:22: error: a second 'runs' here\n"
       "region A { state X } runs \"a.zem\"\n"
       "                     ^~~~\n"},
      {"automaton t model par_automata\nregion \"A B\" { state X }\n",
       "t.zt:2:8: error: 'A B' cannot be an inline automaton's name: it names a module and a file "
       "(letters, digits and '_')\n"
       "region \"A B\" { state X }\n"
       "       ^~~~~\n"
       "t.zt:2:8: error: 'A B' cannot be an automaton's name: a .zem file writes it as a word: "
       "letters, digits and '_'\n"
       "region \"A B\" { state X }\n"
       "       ^~~~~\n"},
  };
  // A quoted name that is not a word draws two errors: one as a file and module name, one as an
  // automaton's name.
  for (const error_case& c : cases) EXPECT_EQ(messages(c.text), c.message) << c.text;
}

TEST(TextReader, EveryErrorOfAFileWithItsPlace) {
  const std::string text = R"(automaton light
input go, stop: int, when
state Red entry "on" @at(100, 100)
state Green
state Red
final state Done kind 3
Red -> Green when go and
Green -> Yellow when go > 3
"Red" -> Gren do "a" "b"
Green -> Done weak abort priority x
Done -> Green when "bad \q escape" @via(1, 2
state 9lives
Green -> Red
)";
  EXPECT_EQ(messages(text),
            R"(t.zt:2:22: error: 'when' is a keyword: as a name it is written in quotes, "when"
input go, stop: int, when
                     ^~~~
t.zt:6:18: error: a final state has kind 2: 'kind' cannot give it another
final state Done kind 3
                 ^~~~
t.zt:7:25: error: the condition ends with its line where a signal name, 'not' or '(' is expected (quote a condition to write it over several lines)
Red -> Green when go and
                        ^
t.zt:8:25: error: unexpected '>' after the condition 'go': a condition outside the condition grammar is written in quotes
Green -> Yellow when go > 3
                        ^
t.zt:9:1: error: 'Red' names 2 states (#0, #2): refer to one by its number, as #0
"Red" -> Gren do "a" "b"
^~~~~
t.zt:3:7: note: state #0 is declared here
state Red entry "on" @at(100, 100)
      ^~~
t.zt:5:7: note: state #2 is declared here
state Red
      ^~~
t.zt:9:22: error: unexpected "b" here
"Red" -> Gren do "a" "b"
                     ^~~
t.zt:10:35: error: expected the priority, a whole number, found 'x'
Green -> Done weak abort priority x
                                  ^
t.zt:11:25: error: unknown escape '\q' (known: \" \\ \n \t \r \xHH)
Done -> Green when "bad \q escape" @via(1, 2
                        ^~
t.zt:12:7: error: '9lives' is neither a number nor a name (a name that starts with a digit is written in quotes)
state 9lives
      ^~~~~~
t.zt:13:10: error: 'Red' names 2 states (#0, #2): refer to one by its number, as #0
Green -> Red
         ^~~
t.zt:3:7: note: state #0 is declared here
state Red entry "on" @at(100, 100)
      ^~~
t.zt:5:7: note: state #2 is declared here
state Red
      ^~~
)");
}

TEST(TextReader, NamesAndTextsAZemFileCannotHold) {
  const std::string text = R"(automaton "my automaton"
input "Input", "12", ok
state "say \"hi\"" @at(0, 0)
state B @at(0, 0) kind 5
B -> B when "a\x00b" @label(0, 0)
)";
  // "Input" is only a warning: the .zem file is written but does not read back. Digits alone, a
  // double quote in a state name, state kinds other than 1 and 2, and a zero byte in a condition
  // are errors. A kind clause may follow @at.
  EXPECT_EQ(
      messages(text),
      R"(t.zt:1:11: error: 'my automaton' cannot be an automaton's name: a .zem file writes it as a word: letters, digits and '_'
automaton "my automaton"
          ^~~~~~~~~~~~~~
t.zt:2:7: warning: a .zem file writes 'Input:', which it reads as one of its keywords: the file does not read back
input "Input", "12", ok
      ^~~~~~~
t.zt:2:16: error: '12' cannot be a signal or variable name: a .zem file reads digits alone as a number
input "Input", "12", ok
               ^~~~
t.zt:3:7: error: a state's name cannot hold a double quote: a .zem file writes it between quotes
state "say \"hi\"" @at(0, 0)
      ^~~~~~~~~~~~
t.zt:4:19: error: a .zem file holds normal (kind 1) and final (kind 2) states only
state B @at(0, 0) kind 5
                  ^~~~
t.zt:5:13: error: a condition cannot hold a zero byte: a .zem file writes it between quotes
B -> B when "a\x00b" @label(0, 0)
            ^~~~~~~~
)");
}

TEST(TextReader, UnknownNamesAndStatementsOnOneLine) {
  // The brace after the stray clause is skipped with it: one error for both.
  const std::string text = "automaton t\nstate A state B\nA -> C\nB -> A\n  entry \"x\"\n}\n";
  EXPECT_EQ(messages(text), R"(t.zt:2:9: error: unexpected 'state' here
state A state B
        ^~~~~
t.zt:3:6: error: no state named 'C'
A -> C
     ^
t.zt:4:1: error: no state named 'B'
B -> A
^
t.zt:5:3: error: 'entry' cannot start a statement (a statement is a declaration, 'state ...', 'final state ...' or a transition 'A -> B')
  entry "x"
  ^~~~~
)");
}

// A condition nested deeper than the simulator reads is an error at its
// place when written bare, and kept as written when quoted: never a stack
// that overflows (a mutated file held one 100,000 levels deep).
TEST(TextReader, DeeplyNestedConditionsAreRefusedNotFollowed) {
  // Depth 400 is read as a condition, while 100000 must be refused without the reader running out
  // of stack.
  for (const int depth : {400, 100000}) {
    const std::string deep = std::string(static_cast<std::size_t>(depth), '(') + "a" +
                             std::string(static_cast<std::size_t>(depth), ')');
    const text_read_result bare = read("automaton t\nstate A\nA -> A when " + deep + "\n");
    EXPECT_EQ(bare.ok(), depth == 400) << depth;
    if (depth != 400) {
      ASSERT_FALSE(bare.diagnostics.empty());
      EXPECT_EQ(bare.diagnostics[0].where.line, 3);
    }
    const text_read_result quoted =
        read("automaton t\nstate A\nA -> A when \"" + deep + "\"\n");
    // Quoted, the same nesting is kept as text and never parsed, at either depth.
    EXPECT_TRUE(quoted.ok()) << depth;
  }
}

TEST(TextReader, ByteOrderMarkAndLineEndsOfOtherSystems) {
  const std::string text =
      "\xEF\xBB\xBF"
      "automaton t\r\nstate A @at(1, 2)\r\nA -> A when a and b\r\n";
  // The byte order mark and the carriage returns are gone from the canonical text, which also adds
  // the default @label(0, 0).
  EXPECT_EQ(canonical(text),
            "automaton t\n\nstate A @at(1, 2)\n\nA -> A when a and b @label(0, 0)\n");
}

TEST(TextReader, ManyErrorsStopAtAHundred) {
  std::string text = "automaton t\n";
  // "1x" is neither a number nor a name, so each of the 150 lines gives one error.
  for (int i = 0; i < 150; ++i) text += "state 1x\n";
  const text_read_result r = read(text);
  // The error count stops at 100, and the last diagnostic is the notice that checking stopped.
  EXPECT_EQ(text_count_errors(r.diagnostics), 100);
  EXPECT_EQ(r.diagnostics.back().message, "too many errors; the rest of the text is not checked");
}

TEST(TextReader, ReadsOnSeveralThreadsAtOnce) {
  std::string text = "automaton t\ninput go\n";
  // The entries cycle through 7 distinct actions (i % 7), so the action table is reused far more
  // than it grows. The transitions chain S0 to S299.
  for (int i = 0; i < 300; ++i)
    text += "state S" + std::to_string(i) + " entry \"e" + std::to_string(i % 7) + "\" @at(" +
            std::to_string(i) + ", 1.5)\n";
  for (int i = 0; i < 299; ++i)
    text += "S" + std::to_string(i) + " -> S" + std::to_string(i + 1) + " when go and not x" +
            std::to_string(i) + " @label(0, 0)\n";
  // The expected text is built once, on this thread, before any reader runs.
  const std::string expected = canonical(text);
  std::vector<std::string> results(8);
  std::vector<std::thread> threads;
  for (std::size_t k = 0; k < results.size(); ++k)
    threads.emplace_back([&, k] {
      for (int n = 0; n < 5; ++n) {
        // Default options are enough, as the text has no inline automaton needing an output file.
        // Each of the 5 reads overwrites the slot, so the last one is compared.
        text_read_result r = text_read(text);
        results[k] = r.ok() ? text_write(*r.automata[0].doc) : "failed";
      }
    });
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, expected);
}
