// The complete flattening of hierarchies with local signals: each worked
// example against the simulator (zem equiv of the hierarchy and its
// result), the result reading inputs only and emitting outputs only, and
// the causality errors refused with the configuration the simulator stops
// at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "flatten/conditions.h"
#include "flatten/flatten.h"
#include "semantics/equivalence.h"
#include "semantics/simulation.h"
#include "tests/semantics/locals_fixtures.h"

namespace fx = zem_fixture;
namespace lf = locals_fixture;

namespace {

struct flattened {
  zem_flatten_result r;
  zem_diagnostic_list messages;
};

flattened flatten_complete(const std::string& file, bool provenance = true) {
  flattened f;
  zem_flatten_options options;
  options.mode = zem_flatten_mode::complete;
  options.provenance = provenance;
  f.r = zem_flatten_file(file, options, f.messages);
  return f;
}

// The text of the result's conditions and actions, to look for names in.
std::string conditions_and_actions(const zem_tpen_fichier& d) {
  std::string r;
  for (const zem_tpen_transition& t : d.transitions()) r += t.receptivite_ref() + "\n";
  for (const std::string& a : d.table_actions()) r += a + "\n";
  return r;
}

// A ring of n regions in one parallel automaton declaring L0 .. L(n-1):
// region 0 emits L0 on go; region i waits for L(i-1) and emits L(i); the
// last one's emission is an output as well.
lf::files ring(int n) {
  fx::automaton par{"ring", {}, {}, {}, {}, "par_automata", {}};
  lf::files fs;
  for (int i = 0; i < n; ++i) {
    const std::string m = "r" + std::to_string(i);
    const std::string wait = i == 0 ? "go" : "L" + std::to_string(i - 1);
    std::vector<std::string> actions{"emit L" + std::to_string(i)};
    std::vector<int> on{0};
    if (i == n - 1) {
      actions.push_back("last");
      on.push_back(1);
    }
    fs.push_back({"lib/" + m + ".zem",
                  {m, {}, actions, {{"w"}, {"d", true}}, {{-1, 0}, {0, 1, 1, wait, on}}}});
    par.runs.push_back(m);
    par.states.push_back({"g" + std::to_string(i), false, i});
    par.locals.push_back("L" + std::to_string(i));
  }
  fs.insert(fs.begin(), {"ring.zem", par});
  return fs;
}

}  // namespace

// Coherent hierarchies: the result behaves as the hierarchy, its conditions
// read no local and its actions emit none.
TEST(LocalsFlatten, CoherentHierarchiesAsTheSimulatorSays) {
  const std::vector<std::pair<std::string, lf::files>> cases = {
      {"a local seen in the same instant", lf::seen_in_the_same_instant()},
      {"an inner declaration hides an outer one", lf::hidden()},
      {"two instances of one file", lf::two_instances()},
      {"a body left and entered again in one instant", lf::new_set_at_each_entry()},
      {"a ring of four regions", ring(4)},
  };
  for (const auto& [name, fs] : cases) {
    const auto dir = fx::fresh_dir("locals_flatten");
    for (const auto& [file, a] : fs) fx::write(dir, file, a);
    fx::in_dir here(dir);
    flattened f = flatten_complete(fs[0].first);
    ASSERT_EQ(f.r.status, zem_flatten_status::done) << name << ": " << f.messages.text();
    ASSERT_TRUE(f.r.document->put_zem(f.r.name + ".zem", f.r.name)) << name;
    EXPECT_EQ(f.r.provenance.transitions.size(),
              static_cast<std::size_t>(f.r.document->nbr_transitions()))
        << name;
    EXPECT_EQ(f.r.document->nbr_locals(), 0) << name;
    const std::string text = conditions_and_actions(*f.r.document);
    for (const char* local : {"S", "L0", "L1", "L3"})
      EXPECT_EQ(text.find(std::string("emit ") + local + "\n"), std::string::npos) << name << text;
    zem_condition_sets sets;
    for (const zem_tpen_transition& t : f.r.document->transitions()) {
      const std::vector<int> read = sets.support(sets.of(t.receptivite_ref()));
      for (int v : read) {
        const std::string& n = sets.name(v);
        EXPECT_TRUE(n == "x" || n == "go") << name << ": " << t.receptivite_ref();
      }
    }
    zem_hierarchy h = load_hierarchy(fs[0].first);
    zem_hierarchy flat = load_hierarchy(f.r.name + ".zem");
    const equiv_result v = decide_equivalence(h, flat);
    EXPECT_EQ(v.outcome, equiv_result::verdict::equivalent) << name << ": " << v.reason;
    std::filesystem::remove_all(dir);
  }
}

// Causality errors: refused, nothing made, with the configuration the
// simulator stops at, an instant and why; without a map asked for, the
// message is the same.
TEST(LocalsFlatten, CausalityErrorsRefused) {
  const std::vector<std::pair<lf::files, std::string>> cases = {
      {lf::no_reaction(),
       "ERROR: causality error in s0 > [r1 > u0 | r2 > v0] at instant {}: no reaction (local "
       "signals read: S): with S present the reaction does not emit S; with S absent it does"},
      {lf::not_determined(),
       "ERROR: causality error in s0 > [r1 > u0 | r2 > v0] at instant {}: the reaction is not "
       "determined by its signals (local signals read: S): with S present the reaction emits S; "
       "with S absent it does not"},
  };
  for (const auto& [fs, message] : cases) {
    const auto dir = fx::fresh_dir("locals_refused");
    for (const auto& [file, a] : fs) fx::write(dir, file, a);
    fx::in_dir here(dir);
    // The simulator stops at the same configuration.
    zem_hierarchy h = load_hierarchy("main.zem");
    simulator sim(h);
    sim.start();
    const sim_step s = sim.step({}, false);
    ASSERT_FALSE(s.fault.empty());
    EXPECT_NE(message.find(s.fault.substr(0, s.fault.find(':'))), std::string::npos) << s.fault;
    for (bool provenance : {true, false}) {
      flattened f = flatten_complete("main.zem", provenance);
      EXPECT_EQ(f.r.status, zem_flatten_status::causality);
      EXPECT_EQ(f.r.document, nullptr);
      EXPECT_EQ(f.r.error.message, message);
      EXPECT_EQ(f.r.error.code, zem_diagnostic_code::causality);
    }
    std::filesystem::remove_all(dir);
  }
}

// The pruning of the product: a ring of n regions passing a token through n
// locals in one instant has two reachable combinations, whatever n.
TEST(LocalsFlatten, RingIsLinear) {
  const auto dir = fx::fresh_dir("locals_ring");
  for (const auto& [file, a] : ring(40)) fx::write(dir, file, a);
  fx::in_dir here(dir);
  flattened f = flatten_complete("ring.zem", false);
  ASSERT_EQ(f.r.status, zem_flatten_status::done) << f.messages.text();
  std::string transitions;
  for (const zem_tpen_transition& t : f.r.document->transitions())
    transitions += std::to_string(t.mon_ident_etat_amont()) + " -" + t.receptivite_ref() + "-> " +
                   std::to_string(t.mon_ident_etat_aval()) + "\n";
  EXPECT_EQ(f.r.document->nbr_etats(), 2);
  ASSERT_EQ(f.r.document->nbr_transitions(), 2) << transitions;  // the initial one, and go
  EXPECT_EQ(f.r.document->transitions()[1].receptivite_ref(), "go");
  std::filesystem::remove_all(dir);
}

// Conditions with some names decided: what they decide folded, the rest as
// written.
TEST(LocalsFlatten, SubstitutionFoldsConstants) {
  auto sub = [](const std::string& text) {
    int constant = -2;
    const std::string r = zem_condition_substitute(
        text, [](std::string_view n) { return n == "S" ? 1 : n == "T" ? 0 : -1; }, constant);
    return r + "|" + std::to_string(constant);
  };
  EXPECT_EQ(sub("x and S"), "x|-1");
  EXPECT_EQ(sub("x and not S"), "false|0");
  EXPECT_EQ(sub("(x or T) and not (y and T)"), "x|-1");
  EXPECT_EQ(sub("S or x"), "|1");
  EXPECT_EQ(sub("(a) and not (b)"), "(a) and not (b)|-1");  // nothing decided: as written
  EXPECT_EQ(sub("(a or b) and S and not (c or T)"), "(a or b) and not c|-1");
  EXPECT_EQ(sub("a and ( S"), "a and ( S|-1");  // does not read: as written
}

// A classic of the field: a pipeline of three stages that talk through
// local signals, all in one instant (signal S1, S2 in [await I; emit S1] ||
// [await S1; emit S2] || [await S2; emit O] end, restarted each R). By the
// published meaning: O in the instant of I; nothing once every stage is
// done; R restarts the stages, whose awaits then start (I in the instant of
// R is not seen); S1 from the environment is not the local S1. The
// simulator gives that trace, and so does the complete flattening.
TEST(LocalsFlatten, ClassicPipeline) {
  namespace fs = std::filesystem;
  const fs::path d = fx::fresh_dir("locals_flatten", "pipeline");
  fs::copy_file(fs::path(SKELVO_SOURCE_DIR) / "examples" / "pipeline.zt", d / "pipeline.zt");
  auto r = fx::run_zem(d, "convert pipeline.zt -o pipeline.zem");
  ASSERT_EQ(r.status, 0) << r.err;
  std::ofstream(d / "instants.txt") << "\nI\nI\nR I\nS1\nI\n";
  const std::vector<std::string> trace = {"(none)", "(none)", "\"emit O\"", "(none)",
                                          "(none)", "(none)", "\"emit O\""};
  auto outputs = [&](const std::string& file) {
    const fx::run_result s = fx::run_zem(d, "sim " + file, "instants.txt");
    EXPECT_EQ(s.status, 0) << s.err;
    std::vector<std::string> r;
    std::istringstream lines(s.out);
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("  outputs: ", 0) == 0) r.push_back(line.substr(11));
    return r;
  };
  EXPECT_EQ(outputs("pipeline.zem"), trace);
  {
    fx::in_dir here(d);
    flattened f = flatten_complete("pipeline.zem");
    ASSERT_EQ(f.r.status, zem_flatten_status::done) << f.messages.text();
    ASSERT_TRUE(f.r.document->put_zem(f.r.name + ".zem", f.r.name));
  }
  EXPECT_EQ(outputs("pipeline_expand.zem"), trace);
  r = fx::run_zem(d, "equiv pipeline.zem pipeline_expand.zem");
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  fs::remove_all(d);
}
