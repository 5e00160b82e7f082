// Local signals through the simulator: an emission seen in the same instant,
// the two causality errors, scopes (an inner declaration hiding an outer
// one, two instances of one file, a new set at each entry), and a hierarchy
// without locals unchanged.
#include <gtest/gtest.h>

#include "semantics/checks.h"
#include "semantics/equivalence.h"
#include "semantics/simulation.h"
#include "tests/semantics/locals_fixtures.h"
#include "tests/semantics/zem_fixture.h"

namespace fx = zem_fixture;

namespace {

using fx::files;

// Each step as "outputs | locals present | configuration", the start
// first; "!" + fault when the run stops on one, "?" on a choice.
std::vector<std::string> run(const files& fs, const std::vector<std::vector<std::string>>& instants) {
  return fx::run("locals", fs, instants, true);
}

using locals_fixture::emits_on_x;
using locals_fixture::talk;
using locals_fixture::two_instances;

}  // namespace

// Worked example 10: f emits S on x, g sees it in the same instant; the
// emission is not an output, and the environment cannot give S.
TEST(Locals, SeenInTheSameInstant) {
  fx::automaton g{"g", {}, {"seen"}, {{"v0"}, {"v1"}}, {{-1, 0}, {0, 1, 1, "S", {0}}}};
  EXPECT_EQ(run(talk(emits_on_x(), g), {{"S"}, {"x"}}),
            (std::vector<std::string>{
                "| | s0 > [r1 > u0 | r2 > v0]",
                "| | s0 > [r1 > u0 | r2 > v0]",
                "seen | S | s0 > [r1 > u1 | r2 > v1]",
            }));
}

// Worked examples 11 and 12: no reaction, and a reaction the signals do not
// determine; each stops the run with the configuration, the locals and why.
TEST(Locals, CausalityErrors) {
  fx::automaton idle{"f", {}, {}, {{"u0"}}, {{-1, 0}}};
  fx::automaton contrary{"g", {}, {"emit S"}, {{"v0"}, {"v1"}}, {{-1, 0}, {0, 1, 1, "not S", {0}}}};
  EXPECT_EQ(run(talk(idle, contrary), {{}}),
            (std::vector<std::string>{
                "| | s0 > [r1 > u0 | r2 > v0]",
                "!causality error in s0 > [r1 > u0 | r2 > v0]: no reaction (local signals read: "
                "S): with S present the reaction does not emit S; with S absent it does",
            }));
  fx::automaton self{"f", {}, {"emit S"}, {{"u0"}, {"u1"}}, {{-1, 0}, {0, 1, 1, "S", {0}}}};
  fx::automaton g{"g", {}, {"seen"}, {{"v0"}, {"v1"}}, {{-1, 0}, {0, 1, 1, "S", {0}}}};
  EXPECT_EQ(run(talk(self, g), {{}}),
            (std::vector<std::string>{
                "| | s0 > [r1 > u0 | r2 > v0]",
                "!causality error in s0 > [r1 > u0 | r2 > v0]: the reaction is not determined by "
                "its signals (local signals read: S): with S present the reaction emits S; with S "
                "absent it does not",
            }));
}

// An inner declaration of S hides the outer one: f's emission goes to the
// inner S, which g (outside it) does not see; two instances of one file
// have their own S.
TEST(Locals, Scopes) {
  // Hidden: r1 runs inner, which declares S again and runs f.
  fx::automaton inner{"inner", {"f"}, {}, {{"i0", false, 0}}, {{-1, 0}}, "synccharts", {"S"}};
  fx::automaton g{"g", {}, {"seen"}, {{"v0"}, {"v1"}}, {{-1, 0}, {0, 1, 1, "S", {0}}}};
  fx::automaton p{"P", {"inner", "g"}, {}, {{"r1", false, 0}, {"r2", false, 1}}, {}, "par_automata",
                  {"S"}};
  fx::automaton main{"main", {"P"}, {}, {{"s0", false, 0}}, {{-1, 0}}};
  EXPECT_EQ(run({{"main.zem", main}, {"lib/P.zem", p}, {"lib/inner.zem", inner},
                 {"lib/f.zem", emits_on_x()}, {"lib/g.zem", g}},
                {{"x"}}),
            (std::vector<std::string>{
                "| | s0 > [r1 > i0 > u0 | r2 > v0]",
                "| S | s0 > [r1 > i0 > u1 | r2 > v0]",
            }));

  // Two instances of one file cell (declaring S; f emits it on x, g reads
  // it twice): the second is entered later, so that at the second x only
  // its f emits; the first g, waiting for S again, does not see it.
  EXPECT_EQ(run(two_instances(), {{"x"}, {"go"}, {"x"}}),
            (std::vector<std::string>{
                "| | [p1 > [a > u0 | b > v0] | p2 > w0]",
                "seen | S | [p1 > [a > u1 | b > v1] | p2 > w0]",
                "| | [p1 > [a > u1 | b > v1] | p2 > w1 > [a > u0 | b > v0]]",
                "seen | S | [p1 > [a > u1 | b > v1] | p2 > w1 > [a > u1 | b > v1]]",
            }));
}

// Worked example 14: a body left and entered again in one instant; what the
// new entry emits into its new S, the old g does not see.
TEST(Locals, NewSetAtEachEntry) {
  fx::automaton g{"g", {}, {"o", "n"}, {{"p"}, {"f", true}},
                  {{-1, 0}, {0, 1, 1, "S", {0}}, {0, 1, 1, "not S", {1}}}};
  fx::automaton b{"B", {"g"}, {"emit S"}, {{"r1", true, -1, {0}}, {"r2", false, 0}}, {},
                  "par_automata", {"S"}};
  fx::automaton main{"main", {"B"}, {}, {{"s0", false, 0}}, {{-1, 0}, {0, 0, 3, ""}}};
  EXPECT_EQ(run({{"main.zem", main}, {"lib/B.zem", b}, {"lib/g.zem", g}}, {{}, {}}),
            (std::vector<std::string>{
                "| | s0 > [r1 (done) | r2 > p]",
                "n | | s0 > [r1 (done) | r2 > p]",
                "n | | s0 > [r1 (done) | r2 > p]",
            }));
}

// Without a Local: section, an `emit` is an output as before, and a name
// read from the environment stays an input.
TEST(Locals, NoLocalsNoChange) {
  fx::automaton f{"f", {}, {"emit S"}, {{"u0"}, {"u1"}}, {{-1, 0}, {0, 1, 1, "S", {0}}}};
  fx::automaton main{"main", {"f"}, {}, {{"s0", false, 0}}, {{-1, 0}}};
  EXPECT_EQ(run({{"main.zem", main}, {"lib/f.zem", f}}, {{}, {"S"}}),
            (std::vector<std::string>{"| | s0 > u0", "| | s0 > u0", "emit S | | s0 > u1"}));
}

// zem check finds each causality error with an instant and the way there;
// and locals that are read and never emitted, or emitted and never read.
TEST(Locals, CheckerFindsCausalityAndUnusedLocals) {
  fx::automaton go{"f", {}, {}, {{"u0"}, {"u1"}}, {{-1, 0}, {0, 1, 1, "go"}}};
  // g: once f has moved (u1) nothing changes; g reads T, which nobody emits.
  fx::automaton contrary{"g", {}, {"emit S", "emit U"}, {{"v0"}, {"v1"}, {"v2"}},
                         {{-1, 0}, {0, 1, 1, "go"}, {1, 2, 1, "not S", {0}}, {0, 0, 1, "T and not go", {1}}}};
  fx::automaton p{"P", {"f", "g"}, {}, {{"r1", false, 0}, {"r2", false, 1}}, {}, "par_automata",
                  {"S", "T", "U"}};
  fx::automaton main{"main", {"P"}, {}, {{"s0", false, 0}}, {{-1, 0}}};
  const auto dir = fx::fresh_dir("locals_check");
  fx::write(dir, "main.zem", main);
  fx::write(dir, "lib/P.zem", p);
  fx::write(dir, "lib/f.zem", go);
  fx::write(dir, "lib/g.zem", contrary);
  fx::in_dir here(dir);
  std::vector<std::string> found;
  for (const check_finding& c : check_hierarchy(load_hierarchy("main.zem")))
    found.push_back(c.file + ": " + c.kind + ": " + c.message);
  EXPECT_EQ(found, (std::vector<std::string>{
                       "lib/P.zem: local never emitted: local signal T is read and never emitted: "
                       "it is always absent",
                       "lib/P.zem: local never read: local signal U is emitted and never read",
                       "main.zem: causality error: causality error in s0 > [r1 > u1 | r2 > v1]: no "
                       "reaction (local signals read: S), at instant 2 {} after {go}: with S "
                       "present the reaction does not emit S; with S absent it does",
                   }));
}

// zem equiv: a causality error is an outcome of its own, equal on both
// sides only where both have it.
TEST(Locals, EquivalenceTakesCausalityAsAnOutcome) {
  fx::automaton idle{"f", {}, {}, {{"u0"}}, {{-1, 0}}};
  fx::automaton contrary{"g", {}, {"emit S"}, {{"v0"}, {"v1"}},
                         {{-1, 0}, {0, 1, 1, "x and not S", {0}}}};
  const auto dir = fx::fresh_dir("locals_equiv");
  for (const auto& [file, a] : talk(idle, contrary)) fx::write(dir, file, a);
  // The same error written another way: g2 reads S under y as well.
  fx::automaton other = contrary;
  other.module = "g2";
  other.transitions = {{-1, 0}, {0, 1, 1, "(x or x and y) and not S", {0}}};
  fx::automaton p2{"P2", {"f", "g2"}, {}, {{"r1", false, 0}, {"r2", false, 1}}, {}, "par_automata",
                   {"S"}};
  fx::automaton main2{"main", {"P2"}, {}, {{"s0", false, 0}}, {{-1, 0}}};
  fx::write(dir, "same.zem", main2);
  fx::write(dir, "lib/P2.zem", p2);
  fx::write(dir, "lib/g2.zem", other);
  // A flat automaton without the error: x moves on.
  fx::automaton flat{"flat", {}, {}, {{"a"}, {"b"}}, {{-1, 0}, {0, 1, 1, "x"}}};
  fx::write(dir, "flat.zem", flat);
  fx::in_dir here(dir);
  zem_hierarchy h = load_hierarchy("main.zem");
  zem_hierarchy same = load_hierarchy("same.zem");
  zem_hierarchy f = load_hierarchy("flat.zem");
  EXPECT_EQ(decide_equivalence(h, same).outcome, equiv_result::verdict::equivalent);
  const equiv_result r = decide_equivalence(h, f);
  ASSERT_EQ(r.outcome, equiv_result::verdict::different) << r.reason;
  ASSERT_FALSE(r.counterexample.empty());
  EXPECT_EQ(r.counterexample.back().signals, std::vector<std::string>{"x"});
  EXPECT_EQ(r.counterexample.back().left,
            std::vector<std::vector<std::string>>{{"(causality error)"}});
}
