// zem convert as a user runs it: both directions, the direction from the
// names, standard streams, messages and exit statuses, outputs written whole
// or not at all, inline automata beside the output, and the layout of a text
// written without positions.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "tests/reader/reader_support.h"
#include "tests/support/zem_run.h"

namespace fs = std::filesystem;

namespace {

using zem_fixture::run_zem;
using zem_fixture::slurp;

void write(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::set<std::string> files_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) names.insert(fs::relative(e.path(), dir).string());
  return names;
}

const char* const kHandWritten = R"(// The press, written by hand.
automaton press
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

}  // namespace

// The examples and their committed text forms agree, both ways, byte for byte.
TEST(ZemConvert, ExamplesBothWays) {
  const fs::path d = zem_fixture::fresh_dir("zem_convert", "examples");
  zem_fixture::copy_example(d);
  for (const std::string name : {"line", "press", "lib/cycle"}) {
    auto r = run_zem(d, "convert " + name + ".zem -o " + name + ".out.zt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_EQ(slurp(d / (name + ".out.zt")), slurp(d / (name + ".zt")))
        << name << ".zt is not the text of " << name << ".zem: convert it again";
    r = run_zem(d, "convert " + name + ".zt -o " + name + ".out.zem");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(slurp(d / (name + ".out.zem")), slurp(d / (name + ".zem"))) << name;
  }
  fs::remove_all(d);
}

// ABRO and its three-signal variant are written by hand; their .zem files
// are what the conversion makes of them, and the README and the text form's
// reference show the text as it is in the examples.
TEST(ZemConvert, ParallelExamplesAreTheConversionOfTheirTexts) {
  const fs::path examples = fs::path(SKELVO_SOURCE_DIR) / "examples";
  for (const std::string name : {"abro", "abcro"}) {
    // Alone in a folder, converted as the README says.
    const fs::path d = zem_fixture::fresh_dir("zem_convert", "parallel_" + name);
    fs::copy_file(examples / (name + ".zt"), d / (name + ".zt"));
    auto r = run_zem(d, "convert " + name + ".zt -o " + name + ".zem");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out + r.err, "");
    int written = 0;
    for (const std::string& f : files_in(d)) {
      if (f.size() < 4 || f.substr(f.size() - 4) != ".zem") continue;
      ++written;
      EXPECT_EQ(slurp(d / f), slurp(examples / f)) << f << " is not what " << name << ".zt makes: convert it again";
    }
    EXPECT_EQ(written, name == "abro" ? 5 : 6);
    if (name == "abro") {
      // The simulation the README shows.
      const std::string readme = slurp(fs::path(SKELVO_SOURCE_DIR) / "README.md");
      const std::string command = "    $ printf 'A\\nB\\nA B\\nR\\nA B\\n' | zem sim abro.zem\n";
      const std::size_t at = readme.find(command);
      ASSERT_NE(at, std::string::npos) << "the README simulates ABRO";
      std::string shown;
      std::istringstream lines(readme.substr(at + command.size()));
      for (std::string line; std::getline(lines, line) && line.rfind("    ", 0) == 0;) shown += line.substr(4) + "\n";
      write(d / "instants.txt", "A\nB\nA B\nR\nA B\n");
      r = run_zem(d, "sim abro.zem", "instants.txt");
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.out, shown);
    }
    fs::remove_all(d);
  }
  const std::string abro = slurp(examples / "abro.zt");
  std::string indented;
  std::istringstream lines(abro);
  for (std::string line; std::getline(lines, line);) indented += (line.empty() ? "" : "    ") + line + "\n";
  EXPECT_NE(slurp(fs::path(SKELVO_SOURCE_DIR) / "README.md").find(indented), std::string::npos)
      << "the README shows examples/abro.zt";
  const std::string without_comment = indented.substr(indented.find('\n') + 1);
  EXPECT_NE(slurp(fs::path(SKELVO_SOURCE_DIR) / "docs" / "zem-text.md").find(without_comment), std::string::npos)
      << "docs/zem-text.md shows examples/abro.zt";
}

// A file that does not load, from standard input: its messages are located
// in what came in, as they are when the file is named, and a file that
// bears the stream's name in the folder changes nothing.
TEST(ZemConvert, StandardInputIsLocatedInWhatCameIn) {
  const fs::path d = zem_fixture::fresh_dir("zem_convert", "stdin_located");
  zem_fixture::copy_example(d);
  std::string text = slurp(d / "line.zem");
  const std::size_t at = text.find("\"Working\" 300 100");
  ASSERT_NE(at, std::string::npos);
  text.replace(at, 17, "\"Working\" x 100");
  std::ofstream(d / "broken.zem", std::ios::binary) << text;
  const auto named = run_zem(d, "convert --to text broken.zem -o -");
  ASSERT_EQ(named.status, 1);
  ASSERT_EQ(named.err.rfind("broken.zem:", 0), 0u) << named.err;
  const std::string located = named.err.substr(0, named.err.find('\n'));
  const std::string expected = "<standard input>" + located.substr(std::string("broken.zem").size()) + "\n" +
                               "zem convert: cannot load <standard input>\n";
  auto piped = run_zem(d, "convert --to text - -o -", "broken.zem");
  EXPECT_EQ(piped.status, 1);
  EXPECT_EQ(piped.err, expected);
  std::ofstream(d / "<standard input>", std::ios::binary) << "Name: other\n\n\n\n\n";
  piped = run_zem(d, "convert --to text - -o -", "broken.zem");
  EXPECT_EQ(piped.err, expected);
}

TEST(ZemConvert, DirectionStandardStreamsAndUsage) {
  const fs::path d = zem_fixture::fresh_dir("zem_convert", "direction");
  zem_fixture::copy_example(d);
  // To standard output, the direction from the input's name.
  auto r = run_zem(d, "convert line.zem");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, slurp(d / "line.zt"));
  // From standard input, the direction said.
  r = run_zem(d, "convert --to zem -", "line.zt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, slurp(d / "line.zem"));
  r = run_zem(d, "convert --to text - -o -", "line.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, slurp(d / "line.zt"));
  // --to wins over the names.
  r = run_zem(d, "convert --to zem line.zt -o x.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(slurp(d / "x.txt"), slurp(d / "line.zem"));

  struct {
    std::string args;
    std::string message;
  } usage[] = {
      {"convert", "zem convert: converts one file"},
      {"convert line.zem -o other.zem", "are of the same form: nothing to convert"},
      {"convert - ", "cannot tell the direction from the names"},
      {"convert line.txt", "cannot tell the direction from the names"},
      {"convert --to svg line.zem", "unknown form 'svg' (zem or text)"},
  };
  for (const auto& u : usage) {
    r = run_zem(d, u.args);
    EXPECT_EQ(r.status, 1) << u.args;
    EXPECT_NE(r.err.find(u.message), std::string::npos) << u.args << ": " << r.err;
    EXPECT_NE(r.err.find("try 'zem convert -h' for help"), std::string::npos) << u.args;
  }
  r = run_zem(d, "convert -h");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("usage: zem convert [--to zem|text] [-o OUT] IN"), std::string::npos);
  fs::remove_all(d);
}

// A text with errors: every one on standard error, exit 1, and the output
// that was there before is left as it was; nothing else is written.
TEST(ZemConvert, ErrorsWriteNothing) {
  const fs::path d = zem_fixture::fresh_dir("zem_convert", "errors");
  write(d / "bad.zt", "automaton bad\nstate A\nA -> B\nA -> A when x >\n");
  write(d / "bad.zem", "an older file\n");
  const auto before = files_in(d);
  auto r = run_zem(d, "convert bad.zt -o bad.zem");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "bad.zt:3:6: error: no state named 'B'\n"
            "A -> B\n"
            "     ^\n"
            "bad.zt:4:15: error: unexpected '>' after the condition 'x': a condition outside the "
            "condition "
            "grammar is written in quotes\n"
            "A -> A when x >\n"
            "              ^\n"
            "zem convert: 2 errors in bad.zt; nothing written\n");
  EXPECT_EQ(slurp(d / "bad.zem"), "an older file\n");
  EXPECT_EQ(files_in(d), before);

  // A .zem file that does not load, an input that is not there.
  write(d / "broken.zem", "Name: x : synccharts_model;\n");
  r = run_zem(d, "convert broken.zem -o broken.zt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("zem convert: cannot load broken.zem"), std::string::npos) << r.err;
  r = run_zem(d, "convert missing.zt -o missing.zem");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "zem convert: cannot read missing.zt\n");
  EXPECT_EQ(files_in(d), std::set<std::string>({"bad.zem", "bad.zt", "broken.zem"}));

  // An output that cannot be written.
  write(d / "ok.zt", "automaton ok\nstate A @at(0, 0)\n");
  r = run_zem(d, "convert ok.zt -o no/such/dir/ok.zem");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ERROR about writing file : no/such/dir/ok.zem\n");
  fs::remove_all(d);
}

// Inline automata go beside the output, each under its name, and skelvo
// finds them from the directory the conversion ran in.
TEST(ZemConvert, InlineAutomataBesideTheOutput) {
  const fs::path d = zem_fixture::fresh_dir("zem_convert", "inline");
  write(d / "light.zt", R"(automaton light
input tick, fault
state Off
state Running runs automaton cycle {
  input tick
  state Red entry "emit red"
  state Green entry "emit green"
  initial -> Red
  Red -> Green when tick
  Green -> Red when tick
}
initial -> Off
Off -> Running when tick
Running -> Off when fault
)");
  fs::create_directories(d / "out");
  auto r = run_zem(d, "convert light.zt -o out/light.zem");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(files_in(d),
            std::set<std::string>({"light.zt", "out/light.zem", "out/light_cycle.zem"}));
  r = run_zem(d, "convert out/light.zem");
  EXPECT_NE(r.out.find("state Running runs \"out/light_cycle.zem\""), std::string::npos) << r.out;
  // The hierarchy as the simulator reads it, from where the conversion ran.
  write(d / "instants.txt", "tick\ntick\ntick\n");
  r = run_zem(d, "sim out/light.zem", "instants.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("configuration: Running > Green"), std::string::npos) << r.out;
  // On standard output there is nowhere to put them.
  r = run_zem(d, "convert light.zt");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("give an output file"), std::string::npos) << r.err;
  fs::remove_all(d);
}

// A text without positions is laid out: every state gets a place of its own
// and every transition a label; what the text places stays where it is.
TEST(ZemConvert, LayoutOfWhatTheTextLeavesOut) {
  const fs::path d = zem_fixture::fresh_dir("zem_convert", "layout");
  write(d / "press.zt", kHandWritten);
  auto r = run_zem(d, "convert press.zt -o press.zem");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  resultat_analyse a = analyse_texte(slurp(d / "press.zem"));
  ASSERT_EQ(a.code, 0);
  const zem_tpen_fichier& doc = *a.document;
  for (int i = 0; i < doc.nbr_etats(); ++i) {
    const zem_tpen_etat& s = doc.etats()[i];
    EXPECT_GE(s.ma_posx(), 50);
    EXPECT_GE(s.ma_posy(), 50);
    for (int k = 0; k < i; ++k) {
      const zem_tpen_etat& o = doc.etats()[k];
      EXPECT_GE(std::hypot(s.ma_posx() - o.ma_posx(), s.ma_posy() - o.ma_posy()), 60)
          << i << " " << k;
    }
  }
  for (const zem_tpen_transition& t : doc.transitions())
    EXPECT_FALSE(t.posx_receptivite() == 0 && t.posy_receptivite() == 0);
  // The loop gets a point that leads its line around.
  EXPECT_FALSE(doc.transitions()[2].mes_points().empty());
  // The converted file draws with its own positions (no state overlaps).
  r = run_zem(d, "draw press.zem -o press.svg");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");

  // Given positions stay; the others stand with them.
  write(d / "some.zt",
        "automaton some\nstate A @at(400, 300)\nstate B\nstate C\ninitial -> A\nA -> B @label(7, "
        "8)\nB -> C\n");
  r = run_zem(d, "convert some.zt -o some.zem");
  ASSERT_EQ(r.status, 0) << r.err;
  a = analyse_texte(slurp(d / "some.zem"));
  ASSERT_EQ(a.code, 0);
  EXPECT_EQ(a.document->etats()[0].ma_posx(), 400);
  EXPECT_EQ(a.document->etats()[0].ma_posy(), 300);
  EXPECT_GT(a.document->etats()[1].ma_posx(), 400);
  EXPECT_EQ(a.document->transitions()[1].posx_receptivite(), 7);
  EXPECT_EQ(a.document->transitions()[1].posy_receptivite(), 8);
  fs::remove_all(d);
}

// The README's example of writing automata as text runs as it is shown,
// and its error message is the one the tool gives.
TEST(ZemConvert, ReadmeExampleRunsAsShown) {
  const std::string readme = slurp(fs::path(SKELVO_SOURCE_DIR) / "README.md");
  const std::size_t begin = readme.find("    mkdir -p press/lib && cd press\n");
  const std::string last = "    zem draw press.zem -o press.svg\n";
  const std::size_t end = readme.find(last, begin);
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  std::string script;
  std::istringstream lines(readme.substr(begin, end + last.size() - begin));
  for (std::string line; std::getline(lines, line);)
    script += (line.size() >= 4 ? line.substr(4) : line) + "\n";

  const fs::path d = zem_fixture::fresh_dir("zem_convert", "readme");
  write(d / "script.sh", script);
  const std::string path = fs::path(SKELVO_BINARY).parent_path().string() + ":" +
                           fs::path(ZEM_BINARY).parent_path().string();
  const std::string command =
      "cd '" + d.string() + "' && PATH='" + path + "':$PATH bash -e script.sh >out.txt 2>err.txt";
  ASSERT_EQ(std::system(command.c_str()), 0) << slurp(d / "err.txt");
  EXPECT_NE(slurp(d / "out.txt").find("equivalent:"), std::string::npos) << slurp(d / "out.txt");
  EXPECT_TRUE(fs::exists(d / "press" / "press.svg"));
  EXPECT_TRUE(fs::exists(d / "press" / "lib" / "cycle.zem"));

  // The error the README shows, from the same text with the mistake in it.
  const std::size_t shown = readme.find("    press.zt:");
  ASSERT_NE(shown, std::string::npos);
  std::string expected;
  std::istringstream error_lines(readme.substr(shown));
  for (std::string line; std::getline(error_lines, line) && line.rfind("    ", 0) == 0;)
    expected += line.substr(4) + "\n";
  std::string text = slurp(d / "press" / "press.zt");
  const std::string right = "Idle -> Working when start";
  ASSERT_NE(text.find(right), std::string::npos);
  text.replace(text.find(right), right.size(), "Idle -> Wrking when start");
  write(d / "press" / "press.zt", text);
  const auto r = run_zem(d / "press", "convert press.zt -o press.zem");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err.substr(0, expected.size()), expected);
  fs::remove_all(d);
}
