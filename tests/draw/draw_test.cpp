// Pictures: what a scene of a file holds and how its expansions nest,
// escaping, and the command line of zem draw.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "draw/report.h"
#include "draw/svg.h"
#include "flatten/flatten.h"
#include "layout/scene.h"
#include "reader/parse.h"
#include "reader/zem_hierarchy.h"
#include "tests/support/zem_run.h"

namespace fs = std::filesystem;

namespace {

using zem_fixture::run_zem;
using zem_fixture::slurp;

// Gives one test its own folder under the zem_draw prefix, named by `name`.
fs::path fresh_dir(const std::string& name) { return zem_fixture::fresh_dir("zem_draw", name); }

// Makes the parent folders first, so that files under lib/ can be written directly; binary mode
// keeps the "\n" line ends exactly as given.
void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// An automaton file: the given runs, actions, states and transitions.
std::string automaton(const std::string& module, const std::string& runs, const std::string& actions,
                      const std::string& states, const std::string& transitions) {
  // Every section but Run, Action, Star and Transition is fixed: one bool input `a`, and an empty
  // Local section, which the locals test replaces with its own text.
  return "Name: " + module +
         " : synccharts_model:;\nType:\n;\nInput:\na: bool\n;\nSensor:\n;\nOutput:\n;\nLocal:\n;\n"
         "Variable:\n;\nRun:\n" + runs + "\n;\nFunction:\n;\nConstant:\n;\nAction:\n" + actions +
         "\n;\nStar:\n" + states + "\n;\nTransition:\n" + transitions + "\n;\n";
}

// One Run entry: a quoted folder, the file name given twice, then empty Input, Sensor and Output
// sections. For example, run_entry("lib", "sub") is how m.zem runs lib/sub.zem.
std::string run_entry(const std::string& path, const std::string& file) {
  return "\"" + path + "\": " + file + ": " + file + ": \nInput:\n;\nSensor:\n;\nOutput:\n;\n";
}

// Parses with no messages and no traces; a null result means the file did not load.
std::unique_ptr<zem_tpen_fichier> load(const fs::path& file) {
  zem_null_sink quiet;
  return parse(file.string(), zem_parse_options::quiet(), quiet).document;
}

TEST(DrawScene, HoldsLabelsEndsKindsAndGroupsOfAFile) {
  const fs::path dir = fresh_dir("scene");
  write(dir / "a.zem",
        automaton("a", "", "\"emit x\",\n\"emit y\"",
                  "NS: \"Idle\" 100 100 : -1 : ,\nNS: \"sub_ins2_Run\" 200 100 : 0 : 1,\n"
                  "FS: \"sub_ins2_inner_ins1_End\" 300 100 : -1 :",
                  "From: -1 To: 0 Type: 1 By: : 80 80 0 \"\" / 1,\n"
                  "From: 0 To: 1 Type: 3 By: 150,50 : 150 40 0 \"a\" / 0 1,\n"
                  "From: 1 To: 9 Type: 2 By: : 0 0 0 \"\" / 4,\n"
                  "From: -3 To: 2 Type: 6 By: : 0 0 0 \"b\" /"));
  // Three states, the last one final, and four transitions. The third goes to state 9 and the
  // fourth comes from -3, and neither state exists. The third also asks for action 4 when only
  // actions 0 and 1 are declared.
  auto doc = load(dir / "a.zem");
  ASSERT_TRUE(doc);
  const draw_scene scene = draw_build_scene(*doc, "a.zem");
  ASSERT_EQ(scene.states.size(), 3u);
  ASSERT_EQ(scene.transitions.size(), 4u);
  // Actions are named by their index in the Action list and follow the condition. "/ 1" gives emit
  // y, and "/ 0 1" gives both, joined by a comma.
  EXPECT_EQ(scene.transitions[0].label_text(), "/ emit y");
  EXPECT_EQ(scene.transitions[1].label_text(), "a / emit x, emit y");
  // An action index with no action is shown as ?action and its number, not dropped.
  EXPECT_EQ(scene.transitions[2].label_text(), "/ ?action 4");
  EXPECT_TRUE(scene.transitions[0].initial);
  EXPECT_FALSE(scene.transitions[0].dangling());
  EXPECT_TRUE(scene.transitions[2].target_missing);
  EXPECT_TRUE(scene.transitions[3].source_missing);
  // The two transitions with a missing end are the dangling ones; the initial transition, from -1,
  // is not one of them.
  EXPECT_EQ(scene.counts.dangling, 2);
  // The Type codes 1, 3, 2 and 6 each count once under their kind; code 6 is turned into its kind
  // through zem_transition_kind_of.
  EXPECT_EQ(scene.counts.by_kind, (std::map<zem_transition_kind, int>{
                                     {zem_transition_kind::strong_abort, 1},
                                     {zem_transition_kind::suspension, 1},
                                     {zem_transition_kind::normal_termination, 1},
                                     {zem_transition_kind_of(6), 1}}));
  EXPECT_EQ(scene.counts.final_states, 1);
  EXPECT_EQ(scene.counts.run_states, 1);
  // The run state names run 0, but the file declares no Run entries, so the text says that the run
  // is not declared.
  EXPECT_EQ(scene.states[1].runs, "run 0, not declared");
  // A copied name is grouped by its expansion; a doubly copied one nests.
  EXPECT_EQ(scene.states[0].cluster, -1);
  ASSERT_GE(scene.states[1].cluster, 0);
  ASSERT_GE(scene.states[2].cluster, 0);
  const draw_cluster& outer = scene.clusters[static_cast<std::size_t>(scene.states[1].cluster)];
  const draw_cluster& inner = scene.clusters[static_cast<std::size_t>(scene.states[2].cluster)];
  EXPECT_EQ(outer.module, "sub");
  // From "sub_ins2_Run" come module sub, expansion 2 and label Run; the inner_ins1 part of the
  // third name becomes a cluster whose parent is this one.
  EXPECT_EQ(outer.expansion, 2u);
  EXPECT_EQ(inner.module, "inner");
  EXPECT_EQ(inner.parent, scene.states[1].cluster);
  EXPECT_EQ(scene.states[1].label, "Run");
  EXPECT_EQ(scene.states[2].label, "End");
  EXPECT_EQ(scene.states[2].name, "sub_ins2_inner_ins1_End");
  fs::remove_all(dir);
}

TEST(DrawScene, ExpansionsNestAsTheFlattenerMadeThem) {
  // top runs mid twice and leaf once; mid runs leaf: leaf's copies made for
  // mid must sit inside mid's frames, the direct one at the top.
  const fs::path dir = fresh_dir("tree");
  // An initial transition to state 0 and one on go from state 0 to state 1, shared by every file
  // below, so each file needs at least two states.
  const std::string chain = "From: -1 To: 0 Type: 1 By: : 0 0 0 \"\" / ,\nFrom: 0 To: 1 Type: 1 By: : 0 0 0 \"go\" /";
  // In top, states A and B run entry 0 (mid) and state C runs entry 1 (leaf), so mid is copied
  // twice and leaf is copied once at the top.
  write(dir / "top.zem",
        automaton("top", run_entry("lib", "mid") + ",\n" + run_entry("lib", "leaf"), "",
                  "NS: \"A\" 0 0 : 0 : ,\nNS: \"B\" 100 0 : 0 : ,\nNS: \"C\" 200 0 : 1 : ,\nNS: \"D\" 300 0 : -1 :",
                  chain + ",\nFrom: 1 To: 2 Type: 1 By: : 0 0 0 \"x\" / ,\nFrom: 2 To: 3 Type: 1 By: : 0 0 0 \"y\" /"));
  // In mid, state M0 runs leaf, which gives the leaf copies that must nest inside each mid copy.
  write(dir / "lib" / "mid.zem",
        automaton("mid", run_entry("lib", "leaf"), "", "NS: \"M0\" 0 0 : 0 : ,\nNS: \"M1\" 100 0 : -1 :", chain));
  write(dir / "lib" / "leaf.zem", automaton("leaf", "", "", "NS: \"L0\" 0 0 : -1 : ,\nNS: \"L1\" 100 0 : -1 :", chain));
  // The tool itself writes top_expand.zem, and it must exit 0 before anything else is checked.
  const std::string cmd = "cd '" + dir.string() + "' && '" SKELVO_BINARY "' top.zem >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The flattening is run again in-process to get its provenance. The relative names top.zem and
  // lib/ need dir as the current folder, which is put back before the first ASSERT, so a failure
  // cannot leave it changed.
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  zem_null_sink quiet;
  const zem_flatten_result r = zem_flatten_file("top.zem", zem_flatten_options{}, quiet);
  auto flat = load(dir / "top_expand.zem");
  fs::current_path(old);
  ASSERT_EQ(r.status, zem_flatten_status::done);
  ASSERT_TRUE(flat);
  // With the provenance given, each cluster's parent comes from how the flattener nested the
  // copies, not from the state names.
  const draw_scene scene = draw_build_scene(*flat, "top_expand.zem", &r.provenance);
  // Counts every state that belongs to a cluster. Mid copies must sit at the top, and leaf copies
  // either at the top or under a mid.
  int leaf_in_mid = 0, leaf_at_top = 0, mid = 0;
  for (const draw_state& s : scene.states) {
    if (s.cluster < 0) continue;
    const draw_cluster& c = scene.clusters[static_cast<std::size_t>(s.cluster)];
    if (c.module == "mid") {
      ++mid;
      EXPECT_EQ(c.parent, -1) << s.name;
    } else {
      ASSERT_EQ(c.module, "leaf") << s.name;
      if (c.parent == -1) {
        ++leaf_at_top;
      } else {
        ++leaf_in_mid;
        EXPECT_EQ(scene.clusters[static_cast<std::size_t>(c.parent)].module, "mid") << s.name;
      }
    }
  }
  EXPECT_GT(mid, 0);
  EXPECT_GT(leaf_in_mid, 0);
  EXPECT_GT(leaf_at_top, 0);
  // Without the hierarchy the names alone say nothing about nesting.
  const draw_scene alone = draw_build_scene(*flat, "top_expand.zem");
  for (const draw_cluster& c : alone.clusters) EXPECT_EQ(c.parent, -1);

  // zem draw of the flattened file reads the map skelvo -map wrote beside
  // it; without one, or with one that does not describe the file, it says
  // so and groups by the names alone.
  const std::string with_map = "cd '" + dir.string() + "' && '" SKELVO_BINARY "' top.zem -map >/dev/null 2>&1";
  ASSERT_EQ(std::system(with_map.c_str()), 0);
  ASSERT_TRUE(fs::exists(dir / "top_expand.map.json"));
  // The map beside the file is found: the listing shows mid frames and a leaf framed inside one,
  // and standard error stays empty.
  zem_fixture::run_result d = run_zem(dir, "draw --format txt top_expand.zem");
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_EQ(d.err, "");
  EXPECT_NE(d.out.find("mid #"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find(" / leaf #"), std::string::npos) << d.out;  // a leaf framed inside a mid
  const std::string map = slurp(dir / "top_expand.map.json");
  // The last L1 in the map is renamed L9, so the map no longer matches the file's state names and
  // must be rejected.
  const std::string edited_name = "\"name\":\"L1\"";
  const std::size_t at = map.rfind(edited_name);
  ASSERT_NE(at, std::string::npos);
  write(dir / "top_expand.map.json", map.substr(0, at) + "\"name\":\"L9\"" + map.substr(at + edited_name.size()));
  d = run_zem(dir, "draw --format txt top_expand.zem");
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.err.find("top_expand.map.json does not describe it (state "), std::string::npos) << d.err;
  EXPECT_EQ(d.out.find(" / leaf #"), std::string::npos) << d.out;
  fs::remove(dir / "top_expand.map.json");
  // With the map removed, the tool falls back to the names alone, says so on standard error and
  // still exits 0.
  d = run_zem(dir, "draw --format txt top_expand.zem");
  EXPECT_EQ(d.status, 0) << d.err;
  EXPECT_NE(d.err.find("top_expand.zem: no map beside it (top_expand.map.json); expansions found from the state "
                       "names, not nested"),
            std::string::npos)
      << d.err;
  EXPECT_EQ(d.out.find(" / leaf #"), std::string::npos) << d.out;
  // A report of the hierarchy and its flattening needs no map: the
  // flattening made again gives the file's very names, so it is used.
  d = run_zem(dir, "draw --html --format txt top.zem top_expand.zem");
  EXPECT_EQ(d.status, 0) << d.err;
  // Neither the fallback warning nor the loss of nesting appears here: the leaf frame inside a mid
  // is back.
  EXPECT_EQ(d.err.find("not nested"), std::string::npos) << d.err;
  EXPECT_NE(d.out.find(" / leaf #"), std::string::npos) << d.out;
  fs::remove_all(dir);
}

// Whatever bytes a file holds, the text written is well-formed UTF-8 with
// every markup character escaped, and plain text comes back unchanged.
TEST(DrawEscaping, AnyBytesGiveSafeText) {
  // A fixed seed keeps the 2000 random inputs the same on every run, so a failure can be replayed.
  std::mt19937 rng(11);
  // Markup characters, controls, whole multi-byte sequences, and bytes that are not valid UTF-8
  // where they stand.
  const std::string alphabet = "<>&\"' a\n\t\x01\x7f\xc3\xa9\xe2\x86\x92\xff\xed\xa0\x80\xf4\x90";
  for (int round = 0; round < 2000; ++round) {
    std::string in;
    const int len = static_cast<int>(rng() % 24);
    for (int i = 0; i < len; ++i) {
      in += rng() % 4 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() % 256);
    }
    std::string out;
    draw_append_escaped(out, in);
    for (std::size_t i = 0; i < out.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(out[i]);
      // Every control byte, newline and tab included, and DEL must have been escaped or replaced,
      // not only the markup characters.
      ASSERT_TRUE(c != '<' && c != '>' && c != '"' && c != '\'' && c >= 0x20 && c != 0x7f) << out;
      if (c == '&') {
        // An ampersand that is kept must start an entity, so a ';' has to follow it somewhere
        // later in the output.
        ASSERT_NE(out.find(';', i), std::string::npos);
      }
    }
    // Well-formed UTF-8: a decoder that accepts only that reads it whole.
    std::size_t i = 0;
    while (i < out.size()) {
      const unsigned char c = static_cast<unsigned char>(out[i]);
      // The lead byte gives the length of its sequence: ASCII is 1, C2 to DF is 2, E0 to EF is 3,
      // and F0 to F4 is 4. Any other lead byte (a continuation byte, C0, C1, or F5 to FF) gives 0
      // and fails.
      const std::size_t n = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
      ASSERT_NE(n, 0u) << "byte " << i << " of " << out;
      // The sequence must fit inside the output, and each byte after the lead must be a
      // continuation byte of the form 10xxxxxx.
      ASSERT_LE(i + n, out.size());
      for (std::size_t k = 1; k < n; ++k) ASSERT_EQ(static_cast<unsigned char>(out[i + k]) & 0xC0, 0x80);
      // After ED, a second byte of A0 or more would encode a UTF-16 surrogate, which UTF-8
      // excludes.
      if (c == 0xED) {
        ASSERT_LT(static_cast<unsigned char>(out[i + 1]), 0xA0) << "a surrogate";
      }
      i += n;
    }
  }
  std::string out;
  draw_append_escaped(out, "a < b && \"c\" \xc3\xa9\n");
  // "<" becomes &lt;, && becomes &amp;&amp;, and quotes become &quot;; é passes through as its two
  // bytes, and the newline becomes the numeric reference &#10;.
  EXPECT_EQ(out, "a &lt; b &amp;&amp; &quot;c&quot; \xc3\xa9&#10;");
}

// A file's local signals are listed beside its inputs and outputs, in the
// picture's panel, the listing and the report, and in FIG; a file that
// declares none is drawn as before, with no such line.
TEST(ZemDraw, ListsLocalSignalsBesideTheInterface) {
  const fs::path dir = fresh_dir("locals");
  std::string with = automaton("m", "", "\"emit go\"", "NS: \"A\" 0 0 : -1 : 0,\nNS: \"B\" 100 0 : -1 :",
                               "From: -1 To: 0 Type: 1 By: : 0 0 0 \"\" /,\nFrom: 0 To: 1 Type: 1 By: : 50 -10 0 \"go\" /");
  const std::string without = with;
  // Replaces the 8 characters of the empty Local section with two local signals; `without` keeps
  // the copy taken before the change.
  with.replace(with.find("Local:\n;"), 8, "Local:\ngo: bool,\nready: bool\n;");
  write(dir / "with.zem", with);
  write(dir / "without.zem", without);
  struct format_case {
    const char* args;
    const char* line;  // how the locals are listed
  };
  // Each format lists the locals its own way: FIG texts end with a literal \001, and the HTML
  // report marks the word with its own class.
  const format_case formats[] = {{"--format txt", "locals:  go: bool, ready: bool\n"},
                                 {"--format svg", ">locals: go: bool, ready: bool</text>"},
                                 {"--format fig", "locals: go: bool, ready: bool\\001"},
                                 {"--html", "<span class=\"what\">locals</span>"}};
  for (const format_case& f : formats) {
    const zem_fixture::run_result a = run_zem(dir, std::string("draw ") + f.args + " -o - with.zem");
    ASSERT_EQ(a.status, 0) << f.args << a.err;
    EXPECT_NE(a.out.find(f.line), std::string::npos) << f.args << "\n" << a.out.substr(0, 1500);
    const zem_fixture::run_result b = run_zem(dir, std::string("draw ") + f.args + " -o - without.zem");
    ASSERT_EQ(b.status, 0) << f.args << b.err;
    // A file without locals gets no such line in any format, not even an empty one.
    EXPECT_EQ(b.out.find("locals"), std::string::npos) << f.args;
  }
  // The panel's line is the picture's: the drawing below it moves down by
  // that line, and nothing else changes.
  const std::vector<std::string> lines = draw_panel_lines(draw_build_scene(*load(dir / "with.zem"), "with.zem"));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], "locals: go: bool, ready: bool");
  EXPECT_EQ(lines[4].rfind("actions: ", 0), 0u);
}

TEST(ZemDraw, WritesPicturesAndReportsAndRefusesWhatItCannotDo) {
  const fs::path dir = fresh_dir("cli");
  // m.zem runs lib/sub.zem, so the report below has a run to show. broken.zem stops right after
  // "Star:" and cannot load.
  write(dir / "m.zem", automaton("m", run_entry("lib", "sub"), "", "NS: \"A\" 0 0 : 0 :",
                                 "From: -1 To: 0 Type: 1 By: : 0 0 0 \"\" /"));
  write(dir / "lib" / "sub.zem", automaton("sub", "", "", "NS: \"X\" 0 0 : -1 :", "From: -1 To: 0 Type: 1 By: : 0 0 0 \"\" /"));
  write(dir / "broken.zem", "Name: broken : synccharts_model:;\nStar:");

  zem_fixture::run_result r = run_zem(dir, "draw m.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  // Without -o the SVG goes to standard output, and its states get ids such as s0.
  EXPECT_EQ(r.out.rfind("<?xml", 0), 0u);
  EXPECT_NE(r.out.find("id=\"s0\""), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "m.zem.log")) << "drawing leaves no load trace";

  // With -o the picture goes to the file and standard output stays empty.
  r = run_zem(dir, "draw -o pic.svg m.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ(slurp(dir / "pic.svg").rfind("<?xml", 0), 0u);

  // The -o option may come after the input, and the report names the run by its file.
  r = run_zem(dir, "draw --html m.zem -o page.html");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string page = slurp(dir / "page.html");
  EXPECT_NE(page.find("Run: lib/sub.zem"), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos) << "the page loads nothing";

  // A file that does not load: the reader's messages, status 1, nothing written.
  r = run_zem(dir, "draw broken.zem -o out.svg");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("broken.zem"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "out.svg"));
  // One file that fails is enough to stop the report: nothing is written, even though m.zem loads.
  r = run_zem(dir, "draw --html m.zem broken.zem -o out.html");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(dir / "out.html"));
  // An output that cannot be written.
  r = run_zem(dir, "draw m.zem -o lib");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR about writing file : lib"), std::string::npos) << r.err;

  struct usage_case {
    const char* args;
    const char* says;
  };
  // Each bad command line gives status 1, its message on standard error and nothing on standard
  // output. Too few and too many files are both refused, and a report cannot be drawn as SVG.
  const usage_case usage[] = {{"draw", "draws one file"},
                              {"draw a.zem b.zem", "draws one file"},
                              {"draw --layout sideways m.zem", "unknown layout"},
                              {"draw --bogus m.zem", "unknown option"},
                              {"draw --html", "a report takes"},
                              {"draw --html m.zem m.zem m.zem", "a report takes"},
                              {"draw --format bmp m.zem", "unknown format"},
                              {"draw --format htm m.zem", "unknown format"},
                              {"draw --html --format svg m.zem", "a report is"},
                              {"drew m.zem", "unknown command"}};
  for (const usage_case& u : usage) {
    r = run_zem(dir, u.args);
    EXPECT_EQ(r.status, 1) << u.args;
    EXPECT_NE(r.err.find(u.says), std::string::npos) << u.args << ": " << r.err;
    EXPECT_TRUE(r.out.empty()) << u.args;
  }
  // -h prints the usage on standard output and exits 0.
  r = run_zem(dir, "draw -h");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: zem draw"), std::string::npos);
  fs::remove_all(dir);
}

}  // namespace
