// The worked examples of what automata mean, instant by instant, through the
// simulator; and the equivalence decided on them.
#include <gtest/gtest.h>

#include <algorithm>

#include "semantics/equivalence.h"
#include "semantics/simulation.h"
#include "tests/semantics/zem_fixture.h"

namespace fx = zem_fixture;

namespace {

using outputs = std::vector<std::string>;

// The outputs of the start and of each instant, each sorted; "!" + fault when
// the simulation stops on one, "?" when it stops on a choice.
std::vector<outputs> simulate(const std::filesystem::path& dir, const std::string& top,
                              const std::vector<std::vector<std::string>>& instants) {
  fx::in_dir here(dir);
  zem_hierarchy h = load_hierarchy(top);
  simulator sim(h);
  std::vector<outputs> r;
  auto record = [&](const sim_step& s) {
    if (!s.fault.empty()) return r.push_back({"!" + s.fault});
    if (s.choices.size() != 1) return r.push_back({"?"});
    outputs o = s.choices[0].outputs;
    std::sort(o.begin(), o.end());
    r.push_back(o);
  };
  record(sim.start());
  for (const auto& i : instants) {
    if (sim.stopped()) break;
    record(sim.step(i, false));
  }
  return r;
}

// f: u0 -x / ax-> u1 (u1 final when asked).
fx::automaton f_one_step(bool final) {
  return {"f", {}, {"ax"}, {{"u0"}, {"u1", final}}, {{-1, 0}, {0, 1, 1, "x", {0}}}};
}

// main: s0 runs f, with one transition of `kind` s0 -cond / act-> s1.
fx::automaton main_over_f(int kind, const std::string& cond, const std::string& act,
                          std::vector<int> s1_entry = {}) {
  fx::automaton m{"main", {"f"}, {act}, {{"s0", false, 0}, {"s1", false, -1, s1_entry}}, {}};
  m.transitions = {{-1, 0}, {0, 1, kind, cond, {0}}};
  return m;
}

struct example {
  std::string name;
  std::vector<std::pair<std::string, fx::automaton>> files;  // the first is the top
  std::vector<std::vector<std::string>> instants;
  std::vector<outputs> expected;
  // Whether the default flattening keeps this behaviour.
  bool flattening_keeps = true;
};

std::vector<example> worked_examples() {
  fx::automaton two_steps{"f", {}, {"ax", "ay"}, {{"u0"}, {"u1"}, {"u2"}},
                          {{-1, 0}, {0, 1, 1, "x", {0}}, {1, 2, 1, "y", {1}}}};
  fx::automaton suspend_main{"main", {"f"}, {}, {{"s0", false, 0}}, {{-1, 0}, {0, 0, 2, "z"}}};
  fx::automaton termination_main{"main", {"f"}, {"nt", "e1"},
                                 {{"s0", false, 0}, {"s1", false, -1, {1}}},
                                 {{-1, 0}, {0, 1, 3, "", {0}}}};
  fx::automaton delayed_main{"main", {"f"}, {"aa"}, {{"s0"}, {"s1", false, 0}, {"s2"}},
                             {{-1, 0}, {0, 1, 1, "go"}, {1, 2, 1, "a", {0}}}};
  fx::automaton leaf{"leaf", {}, {}, {{"l0"}, {"lf", true}}, {{-1, 0}, {0, 1, 1, "x"}}};
  fx::automaton mid{"mid", {"leaf"}, {}, {{"m0", false, 0}}, {{-1, 0}}};
  fx::automaton handdown_main{"main", {"mid"}, {"nt"}, {{"s0", false, 0}, {"s1"}},
                              {{-1, 0}, {0, 1, 3, "", {0}}}};
  fx::automaton entry_f{"f", {}, {"ai", "eu"}, {{"u0", false, -1, {1}}}, {{-1, 0, 1, "", {0}}}};
  fx::automaton entry_main{"main", {"f"}, {"es"}, {{"s0"}, {"s1", false, 0, {0}}},
                           {{-1, 0}, {0, 1, 1, "go"}}};
  fx::automaton final_initial_f{"f", {}, {}, {{"u0", true}, {"u1"}}, {{-1, 0}, {1, 0, 1, "x"}}};
  fx::automaton final_initial_main{"main", {"f"}, {"g", "nt"}, {{"s0"}, {"s1", false, 0}, {"s2"}},
                                   {{-1, 0}, {0, 1, 1, "go", {0}}, {1, 2, 3, "", {1}}}};
  return {
      {"1 strong abort preempts",
       {{"main.zem", main_over_f(1, "a", "aa")}, {"lib/f.zem", f_one_step(false)}},
       {{"x", "a"}},
       {{}, {"aa"}}},
      {"1 strong abort later",
       {{"main.zem", main_over_f(1, "a", "aa")}, {"lib/f.zem", f_one_step(false)}},
       {{"x"}, {"a"}},
       {{}, {"ax"}, {"aa"}}},
      {"2 suspension freezes",
       {{"main.zem", suspend_main}, {"lib/f.zem", two_steps}},
       {{"x"}, {"y", "z"}, {"y"}},
       {{}, {"ax"}, {}, {"ay"}},
       false},
      {"3 weak abort after the inner reaction",
       {{"main.zem", main_over_f(0, "a", "aa")}, {"lib/f.zem", f_one_step(false)}},
       {{"x", "a"}, {"x"}},
       {{}, {"aa", "ax"}, {}},
       false},
      {"3 weak abort alone",
       {{"main.zem", main_over_f(0, "a", "aa")}, {"lib/f.zem", f_one_step(false)}},
       {{"a"}},
       {{}, {"aa"}},
       false},
      {"4 normal termination is immediate",
       {{"main.zem", termination_main}, {"lib/f.zem", f_one_step(true)}},
       {{"x"}},
       {{}, {"ax", "e1", "nt"}}},
      {"5 aborts are delayed",
       {{"main.zem", delayed_main}, {"lib/f.zem", f_one_step(false)}},
       {{"go", "a"}, {"a"}},
       {{}, {}, {"aa"}}},
      {"6 hand-down",
       {{"main.zem", handdown_main}, {"lib/mid.zem", mid}, {"lib/leaf.zem", leaf}},
       {{"x"}},
       {{}, {"nt"}},
       false},  // the termination handed down to m0 carries no actions
      {"7 entry actions and the initial transition",
       {{"main.zem", entry_main}, {"lib/f.zem", entry_f}},
       {{"go"}},
       {{}, {"ai", "es", "eu"}},
       false},
      {"8 a final initial state does not terminate on entry",
       {{"main.zem", final_initial_main}, {"lib/f.zem", final_initial_f}},
       {{"go"}, {"x"}},
       {{}, {"g"}, {}},
       // The flattening used to remove the final initial sub-state u0 together
       // with the transition s0 -go-> s1 re-wired into it, so that s1 could no
       // longer be entered ({go} gave nothing); u0 now stays.
       true},
  };
}

}  // namespace

TEST(WorkedExamples, OutputsInstantByInstant) {
  for (const example& e : worked_examples()) {
    const auto dir = fx::fresh_dir("worked");
    for (const auto& [file, a] : e.files) fx::write(dir, file, a);
    EXPECT_EQ(simulate(dir, e.files[0].first, e.instants), e.expected) << e.name;
    std::filesystem::remove_all(dir);
  }
}

// The default flattening of each example, compared with the example: the
// same behaviour except for the departures it is known for (weak aborts and
// suspensions dropped, a run state's entry actions and its automaton's
// initial actions not carried over).
TEST(WorkedExamples, DefaultFlatteningKeepsOrDepartsAsDocumented) {
  for (const example& e : worked_examples()) {
    const auto dir = fx::fresh_dir("worked_flat");
    for (const auto& [file, a] : e.files) fx::write(dir, file, a);
    const std::string cmd = "cd '" + dir.string() + "' && '" SKELVO_BINARY "' " +
                            e.files[0].first + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << e.name;
    fx::in_dir here(dir);
    zem_hierarchy h = load_hierarchy(e.files[0].first);
    zem_hierarchy f = load_hierarchy("main_expand.zem");
    ASSERT_TRUE(f.top_loaded()) << e.name;
    const equiv_result r = decide_equivalence(h, f);
    EXPECT_EQ(r.outcome, e.flattening_keeps ? equiv_result::verdict::equivalent
                                            : equiv_result::verdict::different)
        << e.name << ": " << r.reason;
    if (!e.flattening_keeps) {
      EXPECT_FALSE(r.counterexample.empty()) << e.name;
    }
    std::filesystem::remove_all(dir);
  }
}
