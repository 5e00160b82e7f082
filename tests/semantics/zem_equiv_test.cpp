// zem equiv from the command line: verdicts, exit statuses, the
// counterexample and the JSON form.
#include <gtest/gtest.h>

#include "semantics/equivalence.h"
#include "tests/semantics/zem_fixture.h"
#include "tests/support/zem_run.h"

namespace fx = zem_fixture;

namespace {

void replace_in(const std::filesystem::path& p, const std::string& from, const std::string& to) {
  std::string s = fx::slurp(p);
  const auto at = s.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  s.replace(at, from.size(), to);
  std::ofstream(p, std::ios::binary) << s;
}

}  // namespace

TEST(ZemEquiv, BundledExampleAndItsFlatteningAndACorruptedCopy) {
  const auto dir = fx::fresh_dir("equiv_cli");
  fx::copy_example(dir);
  ASSERT_EQ(std::system(("cd '" + dir.string() + "' && '" SKELVO_BINARY "' line.zem >/dev/null")
                            .c_str()),
            0);
  std::filesystem::copy(dir / "line_expand.zem", dir / "bad.zem");
  // The transition from Fill to Heat loses its action.
  replace_in(dir / "bad.zem", "\"(full) and not (stop)\" / 1", "\"(full) and not (stop)\" / ");

  fx::run_result r = fx::run_zem(dir, "equiv line.zem line_expand.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.rfind("equivalent: 4 and 4 configurations, 4 classes, 0 pairs of configuration "
                             "sets, 4 signals, ", 0), 0u) << r.out;
  EXPECT_EQ(r.err, "");

  r = fx::run_zem(dir, "equiv line.zem bad.zem");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out,
            "different: at instant 2 the two sides perform different outputs\n"
            "left: line.zem\nright: bad.zem\n"
            "start\n  left:  (nothing)\n  right: (nothing)\n"
            "instant 1: start\n  left:  \"emit motor\" \"emit motor\"\n"
            "  right: \"emit motor\" \"emit motor\"\n"
            "instant 2: full\n  left:  \"emit heater\" \"emit heater\"\n"
            "  right: \"emit heater\"\n");

  r = fx::run_zem(dir, "equiv --json bad.zem line.zem");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("\"verdict\":\"different\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\"counterexample\":[{\"instant\":0,\"signals\":[],\"left\":[[]],"
                       "\"right\":[[]]},{\"instant\":1,\"signals\":[\"start\"],"
                       "\"left\":[[\"emit motor\",\"emit motor\"]],"
                       "\"right\":[[\"emit motor\",\"emit motor\"]]},"
                       "{\"instant\":2,\"signals\":[\"full\"],\"left\":[[\"emit heater\"]],"
                       "\"right\":[[\"emit heater\",\"emit heater\"]]}]"),
            std::string::npos)
      << r.out;

  // A limit reached: undecided, with what was covered.
  r = fx::run_zem(dir, "equiv --max-pairs 2 line.zem line_expand.zem");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out.rfind("undecided: the limit of 2 configurations on one side was reached\n"
                        "covered: the start; ",
                        0),
            0u)
      << r.out;

  struct {
    std::string args;
    int status;
    std::string err;
  } errors[] = {
      {"equiv line.zem", 1, "zem equiv: needs two automaton files"},
      {"equiv --max-pairs x line.zem line.zem", 1, "--max-pairs needs a positive number"},
      {"equiv line.zem missing.zem", 2, "zem equiv: cannot load missing.zem"},
  };
  for (const auto& e : errors) {
    r = fx::run_zem(dir, e.args);
    EXPECT_EQ(r.status, e.status) << e.args;
    EXPECT_NE(r.err.find(e.err), std::string::npos) << e.args << ": " << r.err;
  }
  std::filesystem::remove_all(dir);
}

// One side that cannot be entered while the other can is a difference at the
// start; an unreadable condition on the way leaves the question open.
TEST(ZemEquiv, EnteringAndFaults) {
  const auto dir = fx::fresh_dir("equiv_faults");
  fx::automaton good{"good", {}, {"a"}, {{"p"}, {"q"}}, {{-1, 0}, {0, 1, 1, "x", {0}}}};
  fx::automaton no_initial = good;
  no_initial.module = "none";
  no_initial.transitions.erase(no_initial.transitions.begin());
  fx::automaton unreadable = good;
  unreadable.module = "unreadable";
  unreadable.transitions[1].condition = "x and + y";
  fx::write(dir, "good.zem", good);
  fx::write(dir, "none.zem", no_initial);
  fx::write(dir, "unreadable.zem", unreadable);

  fx::run_result r = fx::run_zem(dir, "equiv good.zem none.zem");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("different: the right side cannot be entered: none.zem cannot be entered: "
                        "it has no initial transition\n",
                        0),
            0u)
      << r.out;
  r = fx::run_zem(dir, "equiv none.zem none.zem");
  EXPECT_EQ(r.status, 0) << r.out;
  r = fx::run_zem(dir, "equiv good.zem unreadable.zem");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("undecided: right side, after 0 instants: unreadable.zem, state p, "
                       "transition 1: unreadable condition \"x and + y\": '+' at position 7"),
            std::string::npos)
      << r.out;
  std::filesystem::remove_all(dir);
}

// Non-determinism: equivalence is over the sets of output sequences, not
// over the branching. a.(b + c) and a.b + a.c are equivalent though not
// bisimilar; a.b + a.d is not, and the difference shows at the second
// instant with every output each side can give there.
TEST(ZemEquiv, TraceEquivalenceOfNonDeterministicSides) {
  const auto dir = fx::fresh_dir("equiv_nd");
  fx::automaton late{"late", {}, {"A", "B", "C"}, {{"p"}, {"q"}, {"r"}, {"s"}},
                     {{-1, 0}, {0, 1, 1, "x", {0}}, {1, 2, 1, "y", {1}}, {1, 3, 1, "y", {2}}}};
  fx::automaton early{"early", {}, {"A", "B", "C"}, {{"p"}, {"q1"}, {"q2"}, {"r"}, {"s"}},
                      {{-1, 0}, {0, 1, 1, "x", {0}}, {0, 2, 1, "x", {0}}, {1, 3, 1, "y", {1}},
                       {2, 4, 1, "y", {2}}}};
  fx::automaton other = early;
  other.module = "other";
  other.actions[2] = "D";
  fx::write(dir, "late.zem", late);
  fx::write(dir, "early.zem", early);
  fx::write(dir, "other.zem", other);
  fx::in_dir here(dir);
  const zem_hierarchy l = load_hierarchy("late.zem");
  const zem_hierarchy e = load_hierarchy("early.zem");
  const zem_hierarchy o = load_hierarchy("other.zem");

  equiv_result r = decide_equivalence(l, e);
  EXPECT_EQ(r.outcome, equiv_result::verdict::equivalent) << r.reason;
  EXPECT_GT(r.pairs, 0u);  // not bisimilar: the sets had to be explored

  r = decide_equivalence(l, o);
  ASSERT_EQ(r.outcome, equiv_result::verdict::different);
  ASSERT_EQ(r.counterexample.size(), 3u);
  EXPECT_EQ(r.counterexample[1].signals, (std::vector<std::string>{"x"}));
  const equiv_instant& last = r.counterexample[2];
  EXPECT_EQ(last.signals, (std::vector<std::string>{"y"}));
  EXPECT_EQ(last.left, (std::vector<std::vector<std::string>>{{"B"}, {"C"}}));
  EXPECT_EQ(last.right, (std::vector<std::vector<std::string>>{{"B"}, {"D"}}));

  equiv_limits tight;
  tight.max_pairs = 1;
  r = decide_equivalence(l, e, tight);
  EXPECT_EQ(r.outcome, equiv_result::verdict::undecided);
  std::filesystem::remove_all(dir);
}

// Long chains and rings: the classes of bisimilar configurations are found
// however far from the start the difference lies, across both sides, and
// for a ring unfolded twice as for the ring itself.
TEST(ZemEquiv, ChainsAndRingsFarFromTheirDifference) {
  const auto dir = fx::fresh_dir("equiv_chains");
  // n states in a line on x, the last transition emitting `out`; closed into
  // a ring when `ring`, emitting `out` every `period` states.
  auto line = [](const std::string& name, int n, const std::string& out, bool ring, int period) {
    fx::automaton a{name, {}, {out}, {}, {{-1, 0}}};
    for (int i = 0; i < n; ++i) a.states.push_back({"s" + std::to_string(i)});
    for (int i = 0; i + 1 < n || (ring && i < n); ++i) {
      const bool emits = ring ? (i + 1) % period == 0 : i + 2 == n;
      a.transitions.push_back({i, (i + 1) % n, 1, "x", emits ? std::vector<int>{0} : std::vector<int>{}});
    }
    return a;
  };
  constexpr int kLength = 1500;
  fx::write(dir, "a.zem", line("a", kLength, "A", false, 0));
  fx::write(dir, "a2.zem", line("a2", kLength, "A", false, 0));
  fx::write(dir, "b.zem", line("b", kLength, "B", false, 0));
  fx::write(dir, "ring.zem", line("ring", 7, "A", true, 7));
  fx::write(dir, "twice.zem", line("twice", 14, "A", true, 7));
  fx::write(dir, "skew.zem", line("skew", 14, "A", true, 5));
  fx::in_dir here(dir);
  const zem_hierarchy a = load_hierarchy("a.zem"), a2 = load_hierarchy("a2.zem"), b = load_hierarchy("b.zem");

  equiv_result r = decide_equivalence(a, a2);
  EXPECT_EQ(r.outcome, equiv_result::verdict::equivalent) << r.reason;
  EXPECT_EQ(r.classes, static_cast<std::size_t>(kLength));  // each state its distance to A
  EXPECT_EQ(r.pairs, 0u);                                    // bisimilar from the start

  r = decide_equivalence(a, b);
  ASSERT_EQ(r.outcome, equiv_result::verdict::different) << r.reason;
  ASSERT_EQ(r.counterexample.size(), static_cast<std::size_t>(kLength));  // the start, then x each instant
  EXPECT_EQ(r.counterexample.back().left, (std::vector<std::vector<std::string>>{{"A"}}));
  EXPECT_EQ(r.counterexample.back().right, (std::vector<std::vector<std::string>>{{"B"}}));

  r = decide_equivalence(load_hierarchy("ring.zem"), load_hierarchy("twice.zem"));
  EXPECT_EQ(r.outcome, equiv_result::verdict::equivalent) << r.reason;
  EXPECT_EQ(r.classes, 7u);
  r = decide_equivalence(load_hierarchy("ring.zem"), load_hierarchy("skew.zem"));
  EXPECT_EQ(r.outcome, equiv_result::verdict::different) << r.reason;
  std::filesystem::remove_all(dir);
}
