// zem gen from the command line: what it refuses and why, non-determinism,
// prefixes, flat files taken as they are, files written all or none; and the
// library's texts and identifiers made safe from any name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gen/emit.h"
#include "gen/gen.h"
#include "gen/names.h"
#include "tests/semantics/zem_fixture.h"
#include "tests/support/zem_run.h"

namespace fx = zem_fixture;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> listing(const fs::path& dir) {
  std::vector<std::string> r;
  if (!fs::exists(dir)) return r;
  for (const auto& e : fs::directory_iterator(dir)) r.push_back(e.path().filename().string());
  std::sort(r.begin(), r.end());
  return r;
}

// The line zem check prints for the one finding of `file`.
std::string check_line(const fs::path& dir, const std::string& file) {
  const fx::run_result r = fx::run_zem(dir, "check " + file);
  return r.out.substr(0, r.out.find('\n'));
}

TEST(ZemGen, RefusesWhatTheSimulatorWouldStopOn) {
  const auto dir = fx::fresh_dir("zem_gen", "refused");
  struct refused {
    const char* name;
    fx::automaton a;
  };
  const std::vector<refused> cases = {
      {"unreadable", {"u", {}, {"go"}, {{"p"}, {"q"}}, {{-1, 0}, {0, 1, 1, "go ! now", {0}}}}},
      {"nowhere", {"n", {}, {}, {{"p"}}, {{-1, 0}, {0, 4, 1, "x"}}}},
      {"unknown_action", {"a", {}, {"go"}, {{"p"}, {"q"}}, {{-1, 0}, {0, 1, 1, "x", {3}}}}},
      {"no_entry", {"e", {}, {}, {{"p"}}, {{0, 0, 1, "x"}}}},
      {"two_entries", {"t", {}, {}, {{"p"}, {"q"}}, {{-1, 0}, {-1, 1}}}},
  };
  for (const refused& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = std::string(c.name) + ".zem";
    fx::write(dir, file, c.a);
    for (const char* language : {"c", "verilog"}) {
      const fx::run_result r =
          fx::run_zem(dir, std::string("gen ") + language + " --harness -o out " + file);
      EXPECT_EQ(r.status, 2);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("zem gen: " + check_line(dir, file) + "\n"), std::string::npos)
          << r.err;
      EXPECT_EQ(listing(dir / "out"), std::vector<std::string>{});
    }
  }
  fs::remove_all(dir);
}

TEST(ZemGen, NonDeterministicStatesListedOrRefused) {
  const auto dir = fx::fresh_dir("zem_gen", "choice");
  fx::write(dir, "nd.zem",
            {"nd", {}, {"left", "right"}, {{"p"}, {"q"}, {"r"}},
             {{-1, 0}, {0, 1, 1, "a", {0}}, {0, 2, 1, "a or b", {1}}, {1, 0, 1, "c"}}});
  fx::run_result r = fx::run_zem(dir, "gen c nd.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "zem gen: warning: non-deterministic state p (nd.zem state 0): two outcomes can "
            "happen in one instant, e.g. {a}; the code takes the first, as zem sim --first does\n");
  EXPECT_EQ(r.out, "nd.h nd.c: 3 states, 4 transitions, 3 signals, 2 action texts\n");
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"nd.c", "nd.h", "nd.zem"}));

  r = fx::run_zem(dir, "gen verilog --strict -o strict nd.zem");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "zem gen: non-deterministic state p (nd.zem state 0): two outcomes can happen in "
            "one instant, e.g. {a}\n");
  EXPECT_FALSE(fs::exists(dir / "strict"));

  // Two transitions to the same state with the same actions are one outcome.
  fx::write(dir, "same.zem",
            {"same", {}, {"go"}, {{"p"}, {"q"}}, {{-1, 0}, {0, 1, 1, "a", {0}}, {0, 1, 1, "b", {0}}}});
  r = fx::run_zem(dir, "gen c --strict --json same.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "{\"prefix\":\"same\",\"files\":[\"same.h\",\"same.c\"],\"states\":2,"
            "\"transitions\":3,\"signals\":2,\"actions\":1,\"nondeterministic_states\":0}\n");
  fs::remove_all(dir);
}

TEST(ZemGen, Prefixes) {
  const auto dir = fx::fresh_dir("zem_gen", "prefix");
  const fx::automaton a{"m", {}, {"go"}, {{"p"}}, {{-1, 0}, {0, 0, 1, "x", {0}}}};
  fx::write(dir, "my-ctrl.v2.zem", a);
  fx::write(dir, "9lives.zem", a);
  fx::write(dir, "module.zem", a);
  fx::write(dir, "string.zem", a);
  EXPECT_EQ(fx::run_zem(dir, "gen c my-ctrl.v2.zem").status, 0);
  EXPECT_EQ(fx::run_zem(dir, "gen verilog 9lives.zem").status, 0);
  EXPECT_EQ(fx::run_zem(dir, "gen verilog module.zem").status, 0);
  EXPECT_EQ(fx::run_zem(dir, "gen c string.zem").status, 0);
  EXPECT_TRUE(fs::exists(dir / "my_ctrl_v2.c"));
  EXPECT_TRUE(fs::exists(dir / "m_9lives.v"));
  EXPECT_TRUE(fs::exists(dir / "module_m.v"));
  EXPECT_TRUE(fs::exists(dir / "string_m.c"));
  for (const char* bad : {"1x", "int", "wire", "endmodule", "a-b", "_x", "'x y'",
                          "a1234567890123456789012345678901234567890"}) {
    SCOPED_TRACE(bad);
    const fx::run_result r = fx::run_zem(dir, std::string("gen c --prefix ") + bad + " -o bad 9lives.zem");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot be a prefix"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(dir / "bad"));
  }
  EXPECT_EQ(fx::run_zem(dir, "gen c --prefix=ok_1 -o good 9lives.zem").status, 0);
  EXPECT_EQ(listing(dir / "good"), (std::vector<std::string>{"ok_1.c", "ok_1.h"}));
  EXPECT_EQ(fx::run_zem(dir, "gen cobol 9lives.zem").status, 1);
  EXPECT_EQ(fx::run_zem(dir, "gen c").status, 1);
  fs::remove_all(dir);
}

TEST(ZemGen, FlatFileTakenAsItIsHierarchyFlattened) {
  const auto dir = fx::fresh_dir("zem_gen", "flat");
  // q runs a file that does not load: zem sim takes it as a plain state, and
  // says so; so does the harness.
  fx::write(dir, "top.zem",
            {"top", {"gone"}, {"go"}, {{"p"}, {"q", false, 0}}, {{-1, 0}, {0, 1, 1, "go", {0}}}});
  fx::run_result r = fx::run_zem(dir, "gen c --harness top.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "FILE NOT FOUND !\nzem gen: warning: state q of top.zem runs lib/gone.zem, "
                   "which does not load: taken as a plain state\n");
  const std::string main = fx::slurp(dir / "top_main.c");
  EXPECT_NE(main.find("\"zem sim: warning: state q of top.zem runs lib/gone.zem, which does not "
                      "load: taken as a plain state\\012\""),
            std::string::npos);
  EXPECT_NE(fx::slurp(dir / "top.c").find("from top.zem, a flat automaton taken as it"),
            std::string::npos);

  fx::copy_example(dir);
  r = fx::run_zem(dir, "gen verilog line.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "zem gen: line.zem is a hierarchy of 2 files: flattened completely into 4 "
                   "states and 6 transitions\n");
  const std::string v = fx::slurp(dir / "line.v");
  // Named after the configuration each state stands for, traced to the file
  // it came from.
  EXPECT_NE(v.find("localparam [1:0] S3_Working_Heat = 2'd3; // Working > Heat\n"),
            std::string::npos);
  EXPECT_NE(v.find("S3_Working_Heat: begin // lib/cycle.zem state 1\n"), std::string::npos);
  EXPECT_NE(v.find("// t4: strong abort line.zem transition 3 copied here, \"stop\"\n"),
            std::string::npos);
  fs::remove_all(dir);
}

// A parallel automaton whose regions are all plain states is one file with
// no run state, but no flat automaton: its own initial transition and its
// transitions are never taken, and both regions are active. It goes through
// the complete flattening like any hierarchy with a parallel file.
TEST(ZemGen, ParallelFileOfPlainRegionsFlattened) {
  const auto dir = fx::fresh_dir("zem_gen", "plain_regions");
  {
    std::ofstream f(dir / "main.zem");
    f << "Name: main : par_automata_model:;\nType:\n;\nInput:\n;\nSensor:\n;\nOutput:\n;\n"
         "Local:\n;\nVariable:\n;\nRun:\n\n;\nFunction:\n;\nConstant:\n;\nAction:\n"
         "\"entered\",\n\"never\"\n;\nStar:\nFS: \"done_region\" 0 0 : -1 :  ,\n"
         "NS: \"busy_region\" 0 0 : -1 : 0 \n;\nTransition:\n"
         "From: -1 To: 0 Type: 1 By: : 0 0 0 \"\" / 1 ,\n"
         "From: 0 To: 1 Type: 1 By: : 0 0 0 \"a\" / 1 \n;\n";
  }
  const fx::run_result r = fx::run_zem(dir, "gen c --harness main.zem");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("flattened completely"), std::string::npos) << r.err;
  const std::string c = fx::slurp(dir / "main.c");
  EXPECT_NE(c.find("[done_region (done) | busy_region]"), std::string::npos);
  fs::remove_all(dir);
}

TEST(ZemGen, WritesEveryFileOrNone) {
  const auto dir = fx::fresh_dir("zem_gen", "none");
  fx::write(dir, "w.zem", {"w", {}, {"go"}, {{"p"}}, {{-1, 0}, {0, 0, 1, "x", {0}}}});
  fs::create_directories(dir / "out" / "w.c");  // in the way of the source file
  std::ofstream(dir / "out" / "w.h") << "old\n";
  const fx::run_result r = fx::run_zem(dir, "gen c -o out w.zem");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err, "ERROR about writing file : out/w.c\n");
  EXPECT_EQ(fx::slurp(dir / "out" / "w.h"), "old\n");
  EXPECT_EQ(listing(dir / "out"), (std::vector<std::string>{"w.c", "w.h"}));
  fs::remove_all(dir);
}

// Compiles the harness zem gen wrote into DIR/gen (model main) and runs it
// on DIR/instants.txt, its output into DIR/code.txt.
bool run_harness(const fs::path& dir) {
  const std::string build = "cd '" + dir.string() +
                            "' && cc -std=c99 -o gen/sim gen/main_main.c gen/main.c "
                            ">cc.txt 2>&1 && gen/sim instants.txt >code.txt 2>&1";
  return std::system(build.c_str()) == 0;
}

// A flattening that keeps states no instant reaches (copies of final states
// a termination absorbs, and what lies below them) is equivalent to its
// hierarchy: the code is generated, each state named by the configuration the
// simulator is in when the flat automaton is there, and its harness prints
// what zem sim --first prints.
TEST(ZemGen, StatesNeverReachedDoNotRefuseAnEquivalentFlattening) {
  const auto dir = fx::fresh_dir("zem_gen", "absorbed");
  fs::copy(fs::path(SKELVO_SOURCE_DIR) / "tests" / "gen" / "absorbed_final", dir,
           fs::copy_options::recursive);
  for (const char* f : {"lib/f3", "lib/f2", "lib/f1", "main"}) {
    const fx::run_result r = fx::run_zem(dir, std::string("convert ") + f + ".zt -o " + f + ".zem");
    ASSERT_EQ(r.status, 0) << f << ": " << r.err;
  }
  fx::run_result r = fx::run_zem(dir, "gen c --harness -o gen main.zem");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "zem gen: main.zem is a hierarchy of 4 files: flattened completely into 17 "
                   "states and 52 transitions\n");
  const std::string c = fx::slurp(dir / "gen" / "main.c");
  EXPECT_NE(c.find("s2 > s1 > s1: lib/f2.zem state 1, never reached"), std::string::npos);

  // Every pair of signals, in sequences that enter s2 and leave it again.
  std::ofstream(dir / "instants.txt") << "\nb\n\ne\nb e\n\n\ne\nb\n\nb e\ne\n\nb\ne\n\n\nb e\nb\ne\n";
  ASSERT_TRUE(run_harness(dir)) << fx::slurp(dir / "cc.txt");
  r = fx::run_zem(dir, "sim --first main.zem", "instants.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("configuration: s2 > s0"), std::string::npos);
  EXPECT_EQ(fx::slurp(dir / "code.txt"), r.out);
  fs::remove_all(dir);
}

// A controller of twelve regions talking through twenty local signals
// (bench/gen_locals.py): several combinations of the regions' moves lead to
// one configuration with the same outputs and differ only in the locals
// they emit; the code takes them as one way of reacting, and prints what
// zem sim --first prints but its lines of local signals.
TEST(ZemGen, RegionsTalkingThroughLocalSignals) {
  const auto dir = fx::fresh_dir("zem_gen", "controller");
  const std::string make = "python3 '" SKELVO_SOURCE_DIR "/bench/gen_locals.py' controller '" + dir.string() +
                           "' >/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  fx::run_result r = fx::run_zem(dir, "gen c --harness -o gen main.zem");
  ASSERT_EQ(r.status, 0) << r.err;
  std::ofstream(dir / "instants.txt")
      << "\nauto\npart\nack\nack\nack\npart door\n\nhot\nreset\nestop\n\nreset\nauto part\nack\njam\nstop\n";
  ASSERT_TRUE(run_harness(dir)) << fx::slurp(dir / "cc.txt");
  r = fx::run_zem(dir, "sim --first main.zem", "instants.txt");
  ASSERT_EQ(r.status, 0) << r.err;
  std::string expected;
  std::istringstream lines(r.out);
  bool locals = false;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  local signals:", 0) == 0) {
      locals = locals || line != "  local signals: (none)";
      continue;
    }
    expected += line + "\n";
  }
  EXPECT_TRUE(locals) << r.out;  // the regions did talk
  EXPECT_EQ(fx::slurp(dir / "code.txt"), expected);
  fs::remove_all(dir);
}

// Whatever bytes a name holds, what reaches the generated code is safe.
TEST(GenNames, TextsAndIdentifiersMadeSafe) {
  EXPECT_EQ(gen_c_string(std::string("a\"b\\c?" "?/d\0e\n\xc3\xa9?", 15)),
            "\"a\\\"b\\\\c?\\?/d\\000\" \"e\\012\\303\\251\" \"?\"");
  EXPECT_EQ(gen_comment("x */ y /* z // w ?" "?/ \n\xff"), "x * / y / * z / / w ? ?/ \\x0A\\xFF");
  EXPECT_EQ(gen_comment("ends in \\"), "ends in \\ ");
  EXPECT_EQ(gen_verilog_format("100% \"q\" \\ \t"), "100%% \\\"q\\\" \\\\ \\011");
  EXPECT_EQ(gen_identifier_part("Working > Fill"), "Working_Fill");
  EXPECT_EQ(gen_identifier_part("__a__b__"), "a_b");
  EXPECT_EQ(gen_identifier_part("*/\n"), "");
  EXPECT_EQ(gen_identifier_part(std::string(100, 'x')).size(), 24u);
  EXPECT_EQ(gen_c_char('\''), "'\\''");
  // Interface names from the names alone: a name keeps its identifier
  // whatever else the list holds; names that meet, or are cut, are hashed.
  const std::vector<std::string> before =
      gen_stable_identifiers({"emit heater", "emit motor"}, "LINE_OUT_", true);
  EXPECT_EQ(before, (std::vector<std::string>{"LINE_OUT_EMIT_HEATER", "LINE_OUT_EMIT_MOTOR"}));
  const std::vector<std::string> after =
      gen_stable_identifiers({"alarm", "emit heater", "emit motor", "emit_Motor"}, "LINE_OUT_", true);
  EXPECT_EQ(after[0], "LINE_OUT_ALARM");
  EXPECT_EQ(after[1], "LINE_OUT_EMIT_HEATER");
  EXPECT_EQ(after[2].rfind("LINE_OUT_EMIT_MOTOR_H", 0), 0u) << after[2];
  EXPECT_EQ(after[3].rfind("LINE_OUT_EMIT_MOTOR_H", 0), 0u) << after[3];
  EXPECT_NE(after[2], after[3]);
  EXPECT_EQ(gen_stable_identifiers({"start", "Start"}, "line_in_", false),
            (std::vector<std::string>{"line_in_start", "line_in_Start"}));
  const std::string long_name(100, 'x');
  const std::vector<std::string> cut = gen_stable_identifiers({long_name, "*/", ""}, "p_in_", false);
  EXPECT_LE(cut[0].size(), 63u);
  EXPECT_EQ(cut[0].rfind("p_in_xxx", 0), 0u);
  EXPECT_EQ(cut[1].rfind("p_in_H", 0), 0u);
  EXPECT_NE(cut[1], cut[2]);
  EXPECT_EQ(gen_c_char(0xe9), "'\\351'");
  EXPECT_TRUE(gen_valid_prefix("line"));
  EXPECT_TRUE(gen_valid_prefix("e_1"));
  EXPECT_FALSE(gen_valid_prefix("reg"));
  EXPECT_FALSE(gen_valid_prefix(""));
}

// The library: no file written, the texts and the messages handed back.
// Conditions as C and Verilog expressions: constants folded, parentheses
// where the operators need them, and never "!!", which Verilog does not
// parse (a negation reached under another through an operand that the
// folding leaves alone).
TEST(GenLibrary, ConditionsAsExpressions) {
  const struct {
    const char* condition;
    const char* expression;
  } cases[] = {
      {"a and (b or c)", "a && (b || c)"},
      {"(a and b) or c", "(a && b) || c"},
      {"not not a", "a"},
      {"not (a and true)", "!a"},
      {"not (not (a or c) and true)", "!(!(a || c))"},
      {"not ((not a) and true)", "!(!a)"},
      {"not (not (not (a and b) or false))", "!(a && b)"},
      {"a and not a or true", "1"},
      {"false and a", "0"},
  };
  const auto name = [](const std::string& n) { return n; };
  for (const auto& c : cases) {
    const condition parsed = read_condition(c.condition);
    ASSERT_TRUE(parsed.refusal.empty()) << c.condition;
    EXPECT_EQ(gen_expression(parsed, name), c.expression) << c.condition;
  }
}

TEST(GenLibrary, ReturnsTextsAndMessages) {
  const auto dir = fx::fresh_dir("zem_gen", "library");
  fx::copy_example(dir);
  zem_diagnostic_list messages;
  zem_gen_options o;
  o.language = zem_gen_language::c;
  o.harness = true;
  o.directory = dir.string();
  const zem_gen_result r = zem_generate((dir / "press.zem").string(), o, messages);
  ASSERT_EQ(r.status, zem_gen_status::done) << messages.text();
  ASSERT_EQ(r.files.size(), 3u);
  EXPECT_EQ(r.files[0].name, "press.h");
  EXPECT_EQ(r.files[1].name, "press.c");
  EXPECT_EQ(r.files[2].name, "press_main.c");
  EXPECT_EQ(r.states, 4u);
  // Nothing written beside the model.
  EXPECT_FALSE(fs::exists(dir / "press.h"));
  EXPECT_FALSE(fs::exists(dir / "press.c"));
  ASSERT_EQ(messages.items.size(), 1u);
  EXPECT_EQ(messages.items[0].severity, zem_severity::note);
  fs::remove_all(dir);
}

}  // namespace
