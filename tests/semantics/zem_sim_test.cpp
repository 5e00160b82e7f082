// zem sim from the command line: instants read from a file or standard input,
// text and JSON output, non-determinism, faults.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/semantics/zem_fixture.h"
#include "tests/support/zem_run.h"

namespace fx = zem_fixture;

TEST(ZemSim, BundledExampleTextAndJson) {
  const auto dir = fx::fresh_dir("sim_example");
  fx::copy_example(dir);
  // The comment-only line is not an instant and the trailing "# comment" is dropped. The comma
  // separates signals as a space does, and the empty line is an instant with no signal, so the
  // file gives five instants: start, full hot, nothing, hot, stop.
  std::ofstream(dir / "in.txt") << "start\n# a comment line is no instant\nfull, hot # comment\n"
                                   "\nhot\nstop\n";
  fx::run_result r = fx::run_zem(dir, "sim --inputs in.txt line.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Instant 0 is the start, with no signals. The configuration reads from the top state down,
  // joined by " > ", so "Working > Fill" is Fill inside Working.
  EXPECT_EQ(r.out,
            "instant 0 (start)\n  outputs: (none)\n  configuration: Idle\n"
            "instant 1: start\n  outputs: \"emit motor\" \"emit motor\"\n"
            "  configuration: Working > Fill\n"
            "instant 2: full hot\n  outputs: \"emit heater\" \"emit heater\"\n"
            "  configuration: Working > Heat\n"
            "instant 3: (no signal)\n  outputs: (none)\n  configuration: Working > Heat\n"
            "instant 4: hot\n  outputs: (none)\n  configuration: Idle\n"
            "instant 5: stop\n  outputs: (none)\n  configuration: Idle\n");
  // The same from standard input, as JSON lines.
  r = fx::run_zem(dir, "sim --json line.zem", "in.txt");
  EXPECT_EQ(r.status, 0);
  // Without --inputs the instants come from standard input, which run_zem feeds from in.txt. The
  // JSON form prints one object per instant and line, with empty lists where the text form says
  // "(none)" or "(no signal)", and the configuration as a list from the top state down.
  EXPECT_EQ(r.out,
            "{\"instant\":0,\"signals\":[],\"outputs\":[],\"configuration\":[\"Idle\"]}\n"
            "{\"instant\":1,\"signals\":[\"start\"],\"outputs\":[\"emit motor\",\"emit motor\"],"
            "\"configuration\":[\"Working\",\"Fill\"]}\n"
            "{\"instant\":2,\"signals\":[\"full\",\"hot\"],\"outputs\":[\"emit heater\","
            "\"emit heater\"],\"configuration\":[\"Working\",\"Heat\"]}\n"
            "{\"instant\":3,\"signals\":[],\"outputs\":[],\"configuration\":[\"Working\",\"Heat\"]}\n"
            "{\"instant\":4,\"signals\":[\"hot\"],\"outputs\":[],\"configuration\":[\"Idle\"]}\n"
            "{\"instant\":5,\"signals\":[\"stop\"],\"outputs\":[],\"configuration\":[\"Idle\"]}\n");
  std::filesystem::remove_all(dir);
}

// Non-deterministic steps either stop the run with every outcome listed or, with --first, go on
// with the first outcome. A step that only one transition enables is not reported as a choice.
TEST(ZemSim, NonDeterminismIsReportedNotGuessed) {
  const auto dir = fx::fresh_dir("sim_choice");
  // From p, {a} enables both "a" (to q, emitting left) and "a or b" (to r, emitting right), while
  // {b} enables only the second; q returns to p on c, and r has no transition out.
  fx::write(dir, "nd.zem",
            {"nd", {}, {"left", "right"}, {{"p"}, {"q"}, {"r"}},
             {{-1, 0}, {0, 1, 1, "a", {0}}, {0, 2, 1, "a or b", {1}}, {1, 0, 1, "c"}}});
  // Four instants: after b the run sits in r, so the later a and c change nothing and the choice
  // at p is never met.
  std::ofstream(dir / "in.txt") << "b\n\na\nc\n";
  fx::run_result r = fx::run_zem(dir, "sim nd.zem --inputs in.txt");
  // Only one transition is enabled by {b}; r has no way out.
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("instant 1: b\n  outputs: \"right\"\n  configuration: r\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("instant 4: c\n  outputs: (none)\n  configuration: r\n"),
            std::string::npos)
      << r.out;

  std::ofstream(dir / "in2.txt") << "a\nc\n";
  r = fx::run_zem(dir, "sim nd.zem --inputs in2.txt");
  // Status 1 and nothing after instant 1: the run does not pick an outcome. Every outcome is
  // printed, numbered from 1, and stderr names the instant.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("instant 1: a\n  non-deterministic: 2 possible outcomes\n"
                       "  1. outputs: \"left\"\n     configuration: q\n"
                       "  2. outputs: \"right\"\n     configuration: r\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(r.out.find("instant 2"), std::string::npos);
  EXPECT_NE(r.err.find("instant 1 is non-deterministic"), std::string::npos) << r.err;

  // --first takes outcome 1 (left, to q) and carries on, so c at instant 2 brings q back to p. The
  // JSON line still lists both outcomes under "choices".
  r = fx::run_zem(dir, "sim --first --json nd.zem --inputs in2.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("{\"instant\":1,\"signals\":[\"a\"],\"outputs\":[\"left\"],"
                       "\"configuration\":[\"q\"],\"choices\":[{\"outputs\":[\"left\"],"
                       "\"configuration\":[\"q\"]},{\"outputs\":[\"right\"],"
                       "\"configuration\":[\"r\"]}]}\n"
                       "{\"instant\":2,\"signals\":[\"c\"],\"outputs\":[],"
                       "\"configuration\":[\"p\"]}\n"),
            std::string::npos)
      << r.out;
  std::filesystem::remove_all(dir);
}

// Transitions are numbered as written, the initial one being 0. "bad ! cond" is therefore
// transition 4, and the position counts from 1, so its '!', the fifth character, is at position 5.
TEST(ZemSim, FaultsAndBadInput) {
  const auto dir = fx::fresh_dir("sim_faults");
  fx::write(dir, "top.zem",
            {"top", {"gone"}, {"go"}, {{"p"}, {"q", false, 0}, {"u"}},
             {{-1, 0}, {0, 1, 1, "go", {0}}, {1, 2, 1, "stop"}, {2, 5, 1, "x"},
              {1, 0, 1, "bad ! cond"}}});
  std::ofstream(dir / "in.txt") << "go\n";
  std::ofstream(dir / "in2.txt") << "go\nstop\n";
  fx::run_result r = fx::run_zem(dir, "sim top.zem --inputs in.txt");
  // The run file does not load: q is a plain state, with a warning. Its
  // transitions are read only once q is active.
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.err.find("zem sim: warning: state q of top.zem runs lib/gone.zem, which does not "
                       "load: taken as a plain state"),
            std::string::npos)
      << r.err;
  // The empty second line is an instant spent in q, so q's transitions are evaluated and the
  // unreadable condition stops the run with status 2. The message goes to standard output with the
  // instant.
  std::ofstream(dir / "in3.txt") << "go\n\n";
  r = fx::run_zem(dir, "sim top.zem --inputs in3.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.out.find("instant 2: (no signal)\n  cannot go on: top.zem, state q, transition 4: "
                       "unreadable condition \"bad ! cond\": '!' at position 5\n"),
            std::string::npos)
      << r.out;

  // The one state p has a transition to state 3, which does not exist. The empty first line
  // passes, so the error shows only at instant 2, when x makes the transition taken.
  fx::write(dir, "dangling.zem",
            {"dangling", {}, {}, {{"p"}}, {{-1, 0}, {0, 3, 1, "x"}}});
  std::ofstream(dir / "x.txt") << "\nx\n";
  r = fx::run_zem(dir, "sim dangling.zem --inputs x.txt");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("zem sim: instant 2: dangling.zem, state p, transition 1 cannot be "
                       "taken: it goes to state 3, which does not exist"),
            std::string::npos)
      << r.err;

  fx::write(dir, "closed.zem", {"closed", {}, {}, {{"p"}}, {}});
  // No --inputs, so standard input is empty. The failure is at entering, before any instant,
  // because the automaton has no transition from -1.
  r = fx::run_zem(dir, "sim closed.zem");
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("closed.zem cannot be entered: it has no initial transition"),
            std::string::npos)
      << r.err;

  std::ofstream(dir / "bad.txt") << "go\nfoo-bar\n";
  // "foo-bar" is refused as a name, not warned about as an unknown signal. The status is 1 and the
  // line of the file is given.
  r = fx::run_zem(dir, "sim top.zem --inputs bad.txt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("zem sim: line 2: 'foo-bar' is not a signal name"), std::string::npos);

  // Misuse of the command line ends with status 1; a file that cannot be read or loaded ends with
  // status 2.
  struct {
    std::string args;
    int status;
    std::string err;
  } usage[] = {
      {"sim", 1, "needs one automaton file"},
      {"sim top.zem --inputs missing.txt", 2, "cannot read missing.txt"},
      {"sim missing.zem", 2, "cannot load missing.zem"},
      {"sim --frob top.zem", 1, "unknown option '--frob'"},
  };
  for (const auto& u : usage) {
    r = fx::run_zem(dir, u.args);
    EXPECT_EQ(r.status, u.status) << u.args;
    EXPECT_NE(r.err.find(u.err), std::string::npos) << u.args << ": " << r.err;
  }
  std::filesystem::remove_all(dir);
}

// A name that no condition reads and no input declares is most likely a
// typing error: a warning names the signals once per name, and --strict
// refuses it (status 1, as a bad instant line).
TEST(ZemSim, NamesThatAreNotSignals) {
  const auto dir = fx::fresh_dir("sim_typo");
  fx::copy_example(dir);
  std::ofstream(dir / "in.txt") << "start\ntikc\nfull tikc\nlamp\n";
  fx::run_result r = fx::run_zem(dir, "sim --inputs in.txt line.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err,
            "zem sim: line 2: warning: no condition of line.zem reads 'tikc' and no input "
            "declares it; its signals are full, hot, start, stop\n"
            "zem sim: line 4: warning: no condition of line.zem reads 'lamp' and no input "
            "declares it; its signals are full, hot, start, stop\n");
  // The unknown name is still passed on as a signal of its instant.
  EXPECT_NE(r.out.find("instant 3: full tikc\n"), std::string::npos) << r.out;

  r = fx::run_zem(dir, "sim --strict --json --inputs in.txt line.zem");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "zem sim: line 2: no condition of line.zem reads 'tikc' and no input declares it; "
            "its signals are full, hot, start, stop\n");
  // The instants before it were simulated.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 2) << r.out;

  // A declared input is a signal even when no condition reads it.
  fx::automaton a{"decl", {}, {}, {{"p"}}, {{-1, 0}, {0, 0, 1, "go"}}};
  std::string text = fx::text(a);
  // The fixture's text writes an empty input list. 7 is the length of "Input:\n", which is
  // replaced by the same heading followed by one declared input.
  text.replace(text.find("Input:\n"), 7, "Input:\nspare: bool\n");
  std::ofstream(dir / "decl.zem") << text;
  std::ofstream(dir / "in2.txt") << "spare go\n";
  // --strict accepts 'spare' because it is declared, and 'go' because the condition of the
  // self-loop on p reads it.
  r = fx::run_zem(dir, "sim --strict --inputs in2.txt decl.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  std::filesystem::remove_all(dir);
}

// At a terminal, '?' lists the signals, and a refused line is asked again.
TEST(ZemSim, PromptListsTheSignals) {
  const auto dir = fx::fresh_dir("sim_prompt");
  fx::copy_example(dir);
  // '?' lists the signals, 'tikc' is refused under --strict and asked again, and 'start' runs
  // instant 1. The prompt therefore still reads "instant 1>" after the refusal.
  std::ofstream(dir / "typed.txt") << "?\ntikc\nstart\n";
  // script(1) gives zem a terminal, which does not echo what is typed.
  const std::string cmd = "cd '" + dir.string() + "' && script -qec \"stty -echo; '" ZEM_BINARY
                          "' sim --strict line.zem\" /dev/null <typed.txt >screen.txt 2>&1";
  const int raw = std::system(cmd.c_str());
  // script -e passes on zem's status. It is 0 even though a line was refused, because at a
  // terminal the refusal only asks again.
  ASSERT_EQ(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, 0);
  std::string screen = fx::slurp(dir / "screen.txt");
  // The terminal writes each newline as "\r\n", so the carriage returns are removed before the
  // text is matched.
  screen.erase(std::remove(screen.begin(), screen.end(), '\r'), screen.end());
  EXPECT_NE(screen.find("('?' lists the signals; end of file ends)\ninstant 1> full\nhot\n"
                        "start\nstop\ninstant 1> zem sim: line 2: no condition of line.zem "
                        "reads 'tikc'"),
            std::string::npos)
      << screen;
  EXPECT_NE(screen.find("instant 1> instant 1: start\n  outputs: \"emit motor\" \"emit motor\""),
            std::string::npos)
      << screen;
  std::filesystem::remove_all(dir);
}

// The outputs of an instant are a multiset: printed in the order of their
// bytes, whatever the order of the tables they come from, so that a
// hierarchy and its flattening print the same line.
TEST(ZemSim, OutputsInTheOrderOfTheirBytes) {
  const auto dir = fx::fresh_dir("sim_order");
  fx::write(dir, "lib/light.zem",
            {"light", {}, {"emit green", "emit amber"}, {{"Green", false, -1, {0}}, {"Amber"}},
             {{-1, 0}, {0, 1, 1, "timer", {1}}}});
  fx::write(dir, "top.zem",
            {"top", {"light"}, {"emit red", "emit all_red", "emit Zero"},
             {{"Idle"}, {"Run", false, 0}},
             {{-1, 0}, {0, 1, 1, "go", {0, 1, 2, 1}}}});
  std::ofstream(dir / "in.txt") << "go\n";
  // Going to Run emits red, all_red, Zero and all_red again, and entering light's Green adds
  // green. Sorted by bytes, 'Z' (0x5A) comes before 'a', 'g' and 'r', and the repeated all_red is
  // kept twice.
  const std::string line =
      "instant 1: go\n  outputs: \"emit Zero\" \"emit all_red\" \"emit all_red\" \"emit green\" "
      "\"emit red\"\n";
  fx::run_result r = fx::run_zem(dir, "sim --inputs in.txt top.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  // The flattening is written as top_expand.zem, which the next run simulates and must print the
  // same line for.
  ASSERT_EQ(std::system(("cd '" + dir.string() + "' && '" SKELVO_BINARY "' top.zem -full "
                         "-notrace >/dev/null")
                            .c_str()),
            0);
  r = fx::run_zem(dir, "sim --inputs in.txt top_expand.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  std::filesystem::remove_all(dir);
}
