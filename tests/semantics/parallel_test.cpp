// Parallel automata through the simulator, the equivalence check and the
// checker: the worked examples, configurations as they are shown, and the
// rules that the examples leave open.
#include <gtest/gtest.h>

#include <algorithm>

#include "semantics/checks.h"
#include "semantics/equivalence.h"
#include "semantics/simulation.h"
#include "tests/semantics/zem_fixture.h"

namespace fx = zem_fixture;

namespace {

using fx::files;

// Each instant as "outputs | configuration", the start first; "!" + fault
// when the run stops on one, "?" on a choice.
std::vector<std::string> run(const files& fs, const std::vector<std::vector<std::string>>& instants) {
  return fx::run("parallel", fs, instants, false);
}

using fx::abro;

}  // namespace

TEST(Parallel, AbroAsWorkedOut) {
  EXPECT_EQ(run(abro({"a", "b"}), {{"a"}, {"b"}, {"a", "b"}, {"r"}, {"a", "b"}, {"a"}}),
            (std::vector<std::string>{
                "| s0 > p > [ra > w | rb > w]",
                "| s0 > p > [ra > d (done) | rb > w]",
                "O | s0 > h",
                "| s0 > h",
                "| s0 > p > [ra > w | rb > w]",
                "O | s0 > h",
                "| s0 > h",
            }));
}

// The three-signal variant: O once all of A, B and C have been seen, in any
// order and any grouping; R starts over, and preempts an instant that would
// have ended the wait.
TEST(Parallel, AbcroAsWorkedOut) {
  EXPECT_EQ(run(abro({"a", "b", "c"}),
                {{"c"}, {"a", "c"}, {"a"}, {"b"}, {"b"}, {"a", "b"}, {"c", "r"}, {"a", "b", "c"}}),
            (std::vector<std::string>{
                "| s0 > p > [ra > w | rb > w | rc > w]",
                "| s0 > p > [ra > w | rb > w | rc > d (done)]",
                "| s0 > p > [ra > d (done) | rb > w | rc > d (done)]",
                "| s0 > p > [ra > d (done) | rb > w | rc > d (done)]",
                "O | s0 > h",
                "| s0 > h",
                "| s0 > h",
                "| s0 > p > [ra > w | rb > w | rc > w]",
                "O | s0 > h",
            }));
}

// A done region is dead: f goes back from its final state on x, but once
// done it no longer reacts; the parallel automaton terminates when g is done
// too.
TEST(Parallel, ADoneRegionIsDead) {
  fx::automaton f{"f", {}, {"ax", "again"}, {{"u0"}, {"u1", true}},
                  {{-1, 0}, {0, 1, 1, "x", {0}}, {1, 0, 1, "x", {1}}}};
  fx::automaton g{"g", {}, {}, {{"v0"}, {"v1", true}}, {{-1, 0}, {0, 1, 1, "y"}}};
  fx::automaton p{"P", {"f", "g"}, {}, {{"r1", false, 0}, {"r2", false, 1}}, {}, "par_automata"};
  fx::automaton main{"main", {"P"}, {"nt"}, {{"s0", false, 0}, {"s1"}}, {{-1, 0}, {0, 1, 3, "", {0}}}};
  EXPECT_EQ(run({{"main.zem", main}, {"lib/P.zem", p}, {"lib/f.zem", f}, {"lib/g.zem", g}},
                {{"x"}, {"x"}, {"y"}}),
            (std::vector<std::string>{
                "| s0 > [r1 > u0 | r2 > v0]",
                "ax | s0 > [r1 > u1 (done) | r2 > v0]",
                "| s0 > [r1 > u1 (done) | r2 > v0]",
                "nt | s1",
            }));
}

// The rules the worked examples leave open: the top automaton parallel;
// entry actions of regions; plain regions (a final one done from the start,
// another never done); a parallel automaton's own transitions never taken;
// suspension and weak abort of the whole; non-determinism inside a region
// combined with the other region's reaction.
TEST(Parallel, RulesLeftOpen) {
  fx::automaton f{"f", {}, {"ax", "in"}, {{"u0", false, -1, {1}}, {"u1", true}},
                  {{-1, 0}, {0, 1, 1, "x", {0}}}};
  fx::automaton g{"g", {}, {"g1", "g2"}, {{"v0"}, {"v1"}, {"v2"}},
                  {{-1, 0}, {0, 1, 1, "y", {0}}, {0, 2, 1, "y", {1}}}};
  // Top parallel: a plain final region, a region running f, an entry action,
  // and a transition of its own that is never taken.
  fx::automaton top{"top", {"f"}, {"enter", "never"},
                    {{"plain", true}, {"rf", false, 0, {0}}}, {{1, 0, 1, "", {1}}}, "par_automata"};
  EXPECT_EQ(run({{"top.zem", top}, {"lib/f.zem", f}}, {{}, {"x"}, {"x"}}),
            (std::vector<std::string>{
                "enter in | [plain (done) | rf > u0]",
                "| [plain (done) | rf > u0]",
                // Every region done: the top terminates, nothing above sees it.
                "ax | [plain (done) | rf > u1 (done)]",
                "| [plain (done) | rf > u1 (done)]",
            }));

  // A plain region that is not final is never done: no termination.
  fx::automaton waits{"waits", {"f"}, {}, {{"idle"}, {"rf", false, 0}}, {}, "par_automata"};
  fx::automaton main{"main", {"waits"}, {"nt"}, {{"s0", false, 0}, {"s1"}},
                     {{-1, 0}, {0, 1, 3, "", {0}}}};
  EXPECT_EQ(run({{"main.zem", main}, {"lib/waits.zem", waits}, {"lib/f.zem", f}}, {{"x"}}),
            (std::vector<std::string>{"in | s0 > [idle | rf > u0]",
                                      "ax | s0 > [idle | rf > u1 (done)]"}));

  // Suspension freezes every region; a weak abort comes after all of them.
  fx::automaton two{"two", {"f", "f2"}, {}, {{"r1", false, 0}, {"r2", false, 1}}, {}, "par_automata"};
  fx::automaton f2{"f2", {}, {"bx"}, {{"t0"}, {"t1"}}, {{-1, 0}, {0, 1, 1, "x", {0}}}};
  fx::automaton over{"main", {"two"}, {"stop"}, {{"s0", false, 0}, {"s1"}},
                     {{-1, 0}, {0, 0, 2, "z"}, {0, 1, 0, "w", {0}}}};
  files fs{{"main.zem", over}, {"lib/two.zem", two}, {"lib/f.zem", f}, {"lib/f2.zem", f2}};
  EXPECT_EQ(run(fs, {{"x", "z"}, {"x", "w"}}),
            (std::vector<std::string>{"in | s0 > [r1 > u0 | r2 > t0]",
                                      "| s0 > [r1 > u0 | r2 > t0]",
                                      "ax bx stop | s1"}));

  // A choice inside a region: two outcomes, each with the other region's
  // reaction.
  fx::automaton choice{"choice", {"g", "f2"}, {}, {{"r1", false, 0}, {"r2", false, 1}}, {},
                       "par_automata"};
  const auto dir = fx::fresh_dir("parallel_choice");
  fx::write(dir, "choice.zem", choice);
  fx::write(dir, "lib/g.zem", g);
  fx::write(dir, "lib/f2.zem", f2);
  fx::in_dir here(dir);
  zem_hierarchy h = load_hierarchy("choice.zem");
  simulator sim(h);
  sim.start();
  const sim_step s = sim.step({"x", "y"}, false);
  ASSERT_EQ(s.choices.size(), 2u);
  EXPECT_EQ(s.choices[0].outputs, (std::vector<std::string>{"bx", "g1"}));
  EXPECT_EQ(s.choices[0].text, "[r1 > v1 | r2 > t1]");
  EXPECT_EQ(s.choices[1].outputs, (std::vector<std::string>{"bx", "g2"}));
  EXPECT_EQ(s.choices[1].text, "[r1 > v2 | r2 > t1]");
  // The JSON form lists the regions.
  EXPECT_EQ(zem_json_text(sim_configuration_json(s.choices[0].shape)),
            R"([{"regions":[{"configuration":["r1","v1"],"done":false},)"
            R"({"configuration":["r2","t1"],"done":false}]}])");
}

// The equivalence check takes parallel automata on either side: ABRO against
// its product written by hand, and against a wrong product that forgets that
// a done region waits.
TEST(Parallel, EquivalenceWithAHandWrittenProduct) {
  const auto dir = fx::fresh_dir("parallel_equiv");
  for (const auto& [file, a] : abro({"a", "b"})) fx::write(dir, file, a);
  fx::automaton flat_main{"main", {"flatbody"}, {}, {{"s0", false, 0}}, {{-1, 0}, {0, 0, 1, "r"}}};
  fx::write(dir, "flat.zem", flat_main);
  for (bool forgets : {false, true}) {
    // The body's product: both waiting, A seen, B seen, then h.
    fx::automaton body{"flatbody", {}, {"O"},
                       {{"ww"}, {"dw"}, {"wd"}, {"h"}},
                       {{-1, 0},
                        {0, 3, 1, "a and b", {0}},
                        {0, 1, 1, "a and not b"},
                        {0, 2, 1, "b and not a"},
                        {1, 3, 1, "b", {0}},
                        {2, 3, 1, forgets ? "b" : "a", {0}}}};
    fx::write(dir, "lib/flatbody.zem", body);
    fx::in_dir here(dir);
    zem_hierarchy h = load_hierarchy("main.zem");
    zem_hierarchy f = load_hierarchy("flat.zem");
    const equiv_result r = decide_equivalence(h, f);
    EXPECT_EQ(r.outcome, forgets ? equiv_result::verdict::different : equiv_result::verdict::equivalent)
        << r.reason;
  }
}

TEST(Parallel, CheckerFindings) {
  fx::automaton f{"f", {}, {}, {{"u0"}, {"u1", true}}, {{-1, 0}, {0, 1, 1, "x"}}};
  fx::automaton loops{"loops", {}, {}, {{"u0"}, {"u1"}}, {{-1, 0}, {0, 1, 1, "x"}, {1, 0, 1, "x"}}};
  fx::automaton choosy{"choosy", {}, {}, {{"u0"}, {"u1"}, {"u2"}},
                       {{-1, 0}, {0, 1, 1, "x"}, {0, 2, 1, "x or y"}}};
  // Regions: one that terminates, one that loops for ever, a plain one that
  // is not final, one with a choice; and a transition of the parallel
  // automaton itself.
  fx::automaton par{"par", {"f", "loops", "choosy"}, {},
                    {{"ok", false, 0}, {"forever", false, 1}, {"idle"}, {"choice", false, 2}},
                    {{0, 1, 1, "x"}}, "par_automata"};
  fx::automaton main{"main", {"par"}, {}, {{"s0", false, 0}, {"s1"}}, {{-1, 0}, {0, 1, 3, ""}}};
  const auto dir = fx::fresh_dir("parallel_check");
  fx::write(dir, "main.zem", main);
  fx::write(dir, "lib/par.zem", par);
  fx::write(dir, "lib/f.zem", f);
  fx::write(dir, "lib/loops.zem", loops);
  fx::write(dir, "lib/choosy.zem", choosy);
  fx::in_dir here(dir);
  std::vector<std::string> found;
  for (const check_finding& c : check_hierarchy(load_hierarchy("main.zem")))
    found.push_back(c.file + ": " + c.kind + ": " + c.state);
  EXPECT_EQ(found, (std::vector<std::string>{
                       "lib/par.zem: transition of a parallel automaton: ok",
                       "lib/par.zem: region never done: forever",
                       "lib/par.zem: region never done: idle",
                       "lib/par.zem: region never done: choice",
                       "lib/choosy.zem: non-deterministic: u0",
                   }));

  // Nothing waits for the termination: regions that run for ever are what a
  // reactive controller is made of, and nothing is reported of them.
  main.transitions = {{-1, 0}};
  fx::write(dir, "main.zem", main);
  found.clear();
  for (const check_finding& c : check_hierarchy(load_hierarchy("main.zem")))
    found.push_back(c.file + ": " + c.kind + ": " + c.state);
  EXPECT_EQ(found, (std::vector<std::string>{
                       "main.zem: unreachable state: s1",
                       "lib/par.zem: transition of a parallel automaton: ok",
                       "lib/choosy.zem: non-deterministic: u0",
                   }));
}
