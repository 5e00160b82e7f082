// The complete flattening of parallel automata: the product of the regions,
// checked against the hierarchy by the equivalence of the semantics library,
// with its size (only what is reachable), its determinism and its map.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flatten/conditions.h"
#include "flatten/flatten.h"
#include "semantics/checks.h"
#include "semantics/equivalence.h"
#include "tests/semantics/zem_fixture.h"

namespace fx = zem_fixture;

namespace {

using fx::files;

using fx::abro;

// Worked example 13: a done region is dead.
files done_region() {
  fx::automaton f{"f", {}, {"ax", "again"}, {{"u0"}, {"u1", true}},
                  {{-1, 0}, {0, 1, 1, "x", {0}}, {1, 0, 1, "x", {1}}}};
  fx::automaton g{"g", {}, {}, {{"v0"}, {"v1", true}}, {{-1, 0}, {0, 1, 1, "y"}}};
  fx::automaton p{"P", {"f", "g"}, {}, {{"r1", false, 0}, {"r2", false, 1}}, {}, "par_automata"};
  fx::automaton main{"main", {"P"}, {"nt"}, {{"s0", false, 0}, {"s1"}},
                     {{-1, 0}, {0, 1, 3, "", {0}}}};
  return {{"main.zem", main}, {"lib/P.zem", p}, {"lib/f.zem", f}, {"lib/g.zem", g}};
}

fx::automaton f_entry() {
  return {"f", {}, {"ax", "in"}, {{"u0", false, -1, {1}}, {"u1", true}}, {{-1, 0}, {0, 1, 1, "x", {0}}}};
}
fx::automaton f2() {
  return {"f2", {}, {"bx"}, {{"t0"}, {"t1"}}, {{-1, 0}, {0, 1, 1, "x", {0}}}};
}

struct hierarchy {
  std::string name;
  files fs;
  int states;  // of the flat result
  bool deterministic = true;
};

std::vector<hierarchy> hierarchies() {
  fx::automaton top{"top", {"f"}, {"enter", "never"},
                    {{"plain", true}, {"rf", false, 0, {0}}}, {{1, 0, 1, "", {1}}}, "par_automata"};
  fx::automaton waits{"waits", {"f"}, {}, {{"idle"}, {"rf", false, 0}}, {}, "par_automata"};
  fx::automaton over_waits{"main", {"waits"}, {"nt"}, {{"s0", false, 0}, {"s1"}},
                           {{-1, 0}, {0, 1, 3, "", {0}}}};
  fx::automaton two{"two", {"f", "f2"}, {}, {{"r1", false, 0}, {"r2", false, 1}}, {}, "par_automata"};
  fx::automaton over_two{"main", {"two"}, {"stop", "sa"}, {{"s0", false, 0}, {"s1"}},
                         {{-1, 0}, {0, 0, 2, "z"}, {0, 1, 0, "w", {0}}, {0, 1, 1, "k", {1}}}};
  fx::automaton g{"g", {}, {"g1", "g2"}, {{"v0"}, {"v1"}, {"v2"}},
                  {{-1, 0}, {0, 1, 1, "y", {0}}, {0, 2, 1, "y", {1}}}};
  fx::automaton choice{"choice", {"g", "f2"}, {}, {{"r1", false, 0}, {"r2", false, 1}}, {},
                       "par_automata"};
  // A parallel automaton in a region of another, a termination handed down
  // through it (inner has no normal termination of its own).
  fx::automaton inner{"inner", {"both"}, {}, {{"m", false, 0}}, {{-1, 0}}};
  fx::automaton outer{"outer", {"inner", "f2"}, {}, {{"ri", false, 0}, {"rt", false, 1}}, {},
                      "par_automata"};
  fx::automaton over_outer{"main", {"outer"}, {"nt"}, {{"s0", false, 0}, {"s1"}},
                           {{-1, 0}, {0, 1, 3, "", {0}}}};
  files nested = abro({"a", "b"});
  nested.erase(nested.begin(), nested.begin() + 2);  // both and its regions
  nested.insert(nested.begin(), {{"main.zem", over_outer}, {"lib/outer.zem", outer},
                                 {"lib/inner.zem", inner}, {"lib/f2.zem", f2()}});
  return {
      // s0 > [w|w], [d|w], [w|d]; h: the combination where both are done is
      // the termination, bent over to h.
      {"ABRO", abro({"a", "b"}), 4},
      {"ABCRO", abro({"a", "b", "c"}), 8},
      // [u0|v0], [u1 done|v0], [u0|v1 done]; s1.
      {"a done region is dead", done_region(), 4},
      // A parallel top: a plain final region (done from the start) and f.
      {"parallel top", {{"top.zem", top}, {"lib/f.zem", f_entry()}}, 2},
      // A plain region that is not final is never done (s1, never reached,
      // is a state of main all the same).
      {"a region never done", {{"main.zem", over_waits}, {"lib/waits.zem", waits},
                               {"lib/f.zem", f_entry()}}, 3},
      {"suspension, weak and strong abort of the whole",
       {{"main.zem", over_two}, {"lib/two.zem", two}, {"lib/f.zem", f_entry()},
        {"lib/f2.zem", f2()}},
       // Both regions step on x: [u0|t0], [u1 done|t1] and s1; one moving
       // while the other stays would need x and not x.
       3},
      {"a choice inside a region",
       {{"choice.zem", choice}, {"lib/g.zem", g}, {"lib/f2.zem", f2()}}, 6, false},
      {"a parallel automaton inside a region", nested, 0},
  };
}

struct flat {
  zem_flatten_result r;
  std::vector<zem_diagnostic> messages;
};

}  // namespace

// Every hierarchy against its complete flattening, as zem equiv decides;
// a deterministic hierarchy gives a deterministic result, with only the
// reachable combinations of regions.
TEST(ParallelProduct, EquivalentToItsHierarchy) {
  for (const hierarchy& e : hierarchies()) {
    const auto dir = fx::fresh_dir("parallel_product");
    for (const auto& [file, a] : e.fs) fx::write(dir, file, a);
    fx::in_dir here(dir);
    zem_diagnostic_list messages;
    zem_flatten_options options;
    options.mode = zem_flatten_mode::complete;
    zem_flatten_result r = zem_flatten_file(e.fs[0].first, options, messages);
    ASSERT_EQ(r.status, zem_flatten_status::done) << e.name;
    ASSERT_TRUE(r.document->put_zem(r.name + ".zem", r.name)) << e.name;
    if (e.states > 0) {
      EXPECT_EQ(r.document->nbr_etats(), e.states) << e.name;
    }
    ASSERT_EQ(r.provenance.states.size(), static_cast<std::size_t>(r.document->nbr_etats()));
    ASSERT_EQ(r.provenance.transitions.size(),
              static_cast<std::size_t>(r.document->nbr_transitions()));

    zem_hierarchy h = load_hierarchy(e.fs[0].first);
    zem_hierarchy f = load_hierarchy(r.name + ".zem");
    ASSERT_TRUE(f.top_loaded()) << e.name;
    const equiv_result v = decide_equivalence(h, f);
    EXPECT_EQ(v.outcome, equiv_result::verdict::equivalent) << e.name << ": " << v.reason;

    std::vector<std::string> choices;
    for (const check_finding& c : check_hierarchy(f))
      if (c.kind == "non-deterministic") choices.push_back(c.state);
    EXPECT_EQ(choices.empty(), e.deterministic) << e.name;
    std::filesystem::remove_all(dir);
  }
}

// Names and the map: each state of the product names every region's state,
// and the map gives, region by region, the element it stands for.
TEST(ParallelProduct, NamesAndMap) {
  const auto dir = fx::fresh_dir("parallel_map");
  for (const auto& [file, a] : done_region()) fx::write(dir, file, a);
  fx::in_dir here(dir);
  zem_diagnostic_list messages;
  zem_flatten_options options;
  options.mode = zem_flatten_mode::complete;
  zem_flatten_result r = zem_flatten_file("main.zem", options, messages);
  ASSERT_EQ(r.status, zem_flatten_status::done);
  std::vector<std::string> names;
  for (const zem_tpen_etat& s : r.document->etats()) names.push_back(s.un_nom());
  EXPECT_EQ(names, (std::vector<std::string>{"s1", "P_ins1_f_ins2_u0__g_ins3_v0",
                                             "P_ins1_f_ins2_u1_done__g_ins3_v0",
                                             "P_ins1_f_ins2_u0__g_ins3_v1_done"}));
  // Expansions: 1 runs P in s0, 2 and 3 run f and g in the regions of P.
  ASSERT_EQ(r.provenance.expansions.size(), 4u);
  EXPECT_EQ(r.provenance.expansions[2].run_state, (zem_element_ref{1, 0}));
  EXPECT_EQ(r.provenance.expansions[2].run_state_name, "r1");
  EXPECT_EQ(r.provenance.expansions[3].parent, 1);
  const std::string json = zem_provenance_json(r.provenance);
  EXPECT_NE(json.find(R"({"from":[1,-1],"name":"f_ins2_u1_done__g_ins3_v0","regions":[)"
                      R"({"region":[1,0],"from":[2,1],"name":"u1","done":true},)"
                      R"({"region":[1,1],"from":[3,0],"name":"v0","done":false}]})"),
            std::string::npos)
      << json;
  // A step of the product names the transition of each region that moves.
  EXPECT_NE(json.find(R"("parts":[[2,1],[3,1]])"), std::string::npos) << json;
  // The map reads back, regions and parts included.
  zem_provenance back;
  std::string error;
  ASSERT_TRUE(zem_provenance_from_json(json, &back, &error)) << error;
  EXPECT_EQ(zem_provenance_json(back), json);
  std::filesystem::remove_all(dir);
}

// Conditions put together: parentheses only where "and" needs them, and
// contradictions found.
TEST(ParallelProduct, ConditionsReadAndWritten) {
  EXPECT_EQ(zem_condition_and({"a", "not b", "", "c or d", "(e or f)", "g and not (h or i)"}),
            "a and not b and (c or d) and (e or f) and g and not (h or i)");
  EXPECT_EQ(zem_condition_not("a"), "not a");
  EXPECT_EQ(zem_condition_not("(a or b)"), "not (a or b)");
  EXPECT_EQ(zem_condition_not("a and b"), "not (a and b)");
  EXPECT_EQ(zem_condition_and({}), "");
  zem_condition_sets s;
  EXPECT_EQ(s.conj(s.of("a and b"), s.of("not a or not b")), zem_condition_sets::none);
  EXPECT_EQ(s.conj(s.of("(a) and not (b)"), s.of("not (b or not a)")), s.of("a and not b"));
  EXPECT_EQ(s.of(""), zem_condition_sets::all);
  EXPECT_EQ(s.of("()"), zem_condition_sets::all);
  EXPECT_EQ(s.of("(a) and not ()"), zem_condition_sets::none);
  EXPECT_EQ(s.of("true or x"), zem_condition_sets::all);
  // Unreadable: unknown, never taken for a contradiction.
  const zem_condition_sets::set bad = s.of("a &");
  EXPECT_NE(bad, zem_condition_sets::none);
  EXPECT_NE(s.conj(bad, s.of("not a")), zem_condition_sets::none);
  EXPECT_EQ(s.conj(bad, s.neg(bad)), zem_condition_sets::none);
  std::string deep(5000, '(');
  deep += "a" + std::string(5000, ')');
  EXPECT_NE(s.of(deep), zem_condition_sets::none);
}
