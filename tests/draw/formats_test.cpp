// The formats of zem draw beside SVG and HTML: the text listing, FIG 3.2,
// PDF, PostScript and PNG, how the command line picks one, and outputs that
// are written whole or not at all. (tests/draw/formats_check.py reads every
// format of every fixture back with other tools.)
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include "draw/fig.h"
#include "draw/listing.h"
#include "draw/render.h"
#include "draw/svg.h"
#include "layout/layout.h"
#include "layout/scene.h"
#include "reader/parse.h"
#include "tests/support/zem_run.h"

namespace fs = std::filesystem;

namespace {

using zem_fixture::run_zem;
using zem_fixture::slurp;

// Loads one of the source tree's examples with no messages and builds its scene, titled by the
// bare file name as the expected texts below show.
draw_scene example_scene(const std::string& file) {
  zem_null_sink quiet;
  auto doc = parse((fs::path(SKELVO_SOURCE_DIR) / "examples" / file).string(),
                   zem_parse_options::quiet(), quiet)
                 .document;
  EXPECT_TRUE(doc);
  return draw_build_scene(*doc, file);
}

// Gathers everything the renderer writes into one string, so a test can check the first bytes and
// count pages.
struct string_sink : draw_sink {
  std::string bytes;
  void write(std::string_view piece) override { bytes.append(piece); }
};

// Each column is as wide as its widest cell plus two spaces. For example, in the name column
// Working is 7 long, so names take 9. An empty cell at the end of a row leaves no trailing spaces.
TEST(DrawListing, DeclarationsStatesAndTransitionsInColumns) {
  std::string out;
  draw_write_text(example_scene("press.zem"), out);
  EXPECT_EQ(out,
            "press (SyncCharts model), press.zem\n"
            "inputs:  start: bool, stop: bool, pause: bool\n"
            "outputs: motor: bool, heater: bool, lamp: bool\n"
            "actions: \"emit lamp\", \"emit motor\"\n"
            "runs:    lib/cycle\n"
            "3 states (0 final, 1 run), 5 transitions (1 initial)\n"
            "\n"
            "states\n"
            "#  name     kind    entry actions  runs\n"
            "0  Idle     normal\n"
            "1  Working  normal  emit lamp      lib/cycle\n"
            "2  Stopped  normal\n"
            "\n"
            "transitions\n"
            "#  source     target   kind                priority  condition  actions\n"
            "0  (initial)  Idle     strong abort        0\n"
            "1  Idle       Working  strong abort        0         start\n"
            "2  Working    Working  suspension          0         pause\n"
            "3  Working    Stopped  weak abort          0         stop       emit motor\n"
            "4  Working    Idle     normal termination  0\n");
}

TEST(DrawListing, LongCellsPushOnlyTheirOwnRowAndBadBytesStayOnTheirLine) {
  draw_scene scene;
  scene.module = "m";
  for (int i = 0; i < 2; ++i) {
    draw_state s;
    s.index = i;
    // The first state's name holds a newline, a tab and a byte that is not UTF-8; each of these
    // must come out as one replacement character.
    s.name = i ? "B" : "A\nwith\tcontrols \xff";
    scene.states.push_back(s);
  }
  draw_transition t;
  t.source = 0;
  t.target = 1;
  // 80 characters is more than the condition column allows, so this row overflows while the other
  // row keeps to the column.
  t.condition = std::string(80, 'c');
  t.actions = "act";
  // Two copies of one transition that differ only in index and condition. Both leave state A, so
  // the source column is as wide as A's odd name.
  scene.transitions = {t, t};
  scene.transitions[1].index = 1;
  scene.transitions[1].condition = "short";
  std::string out;
  draw_write_text(scene, out);
  // The short condition's actions stand in the column (60 wide at most), the
  // long one's after it, two spaces on; bad bytes and controls are U+FFFD.
  const std::string r = "\xEF\xBF\xBD";
  const std::string name = "A" + r + "with" + r + "controls " + r;  // 17 columns
  // The empty title leaves "m (basic model), " with its trailing space. "condition" plus 53 spaces
  // and "short" plus 57 spaces both reach 62: the column's 60 and its two-space gap.
  EXPECT_EQ(out, "m (basic model), \ninputs:  none\noutputs: none\nactions: none\nruns:    none\n"
                 "0 states (0 final, 0 run), 0 transitions (0 initial)\n\nstates\n"
                 "#  name               kind    entry actions  runs\n"
                 "0  " + name + "  normal\n"
                 "1  B                  normal\n\ntransitions\n"
                 "#  source             target  kind        priority  condition" + std::string(53, ' ') + "actions\n"
                 "0  " + name + "  B       weak abort  0         " + std::string(80, 'c') + "  act\n"
                 "1  " + name + "  B       weak abort  0         short" + std::string(57, ' ') + "act\n");
}

TEST(DrawFig, ObjectsOfTheFormatWithTextsEscaped) {
  draw_scene scene = example_scene("press.zem");
  // A backslash, a two-byte UTF-8 letter and a bad byte, to check how FIG escapes text.
  scene.states[0].label = "back\\slash caf\xc3\xa9 \xff";
  draw_lay_out(scene, draw_layout_request{});
  std::string out;
  draw_write_fig({{"", &scene}}, out);
  ASSERT_EQ(out.rfind("#FIG 3.2", 0), 0u);
  // Colours first, then objects; a compound per state.
  EXPECT_LT(out.find("\n0 32 #"), out.find("\n2 "));
  std::size_t compounds = 0, ends = 0;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    // Lines starting with 6 open a compound and lines that are -6 close one; there must be one
    // pair per state.
    compounds += line.rfind("6 ", 0) == 0;
    ends += line == "-6";
    // Every text: printable ASCII, ended by \001.
    if (line.rfind("4 ", 0) == 0) {
      EXPECT_EQ(line.substr(line.size() - 4), "\\001") << line;
      for (unsigned char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << line;
    }
  }
  EXPECT_EQ(compounds, scene.states.size());
  EXPECT_EQ(ends, scene.states.size());
  // The backslash is doubled and each byte of é is written in octal. The bad byte is replaced by
  // the three bytes of U+FFFD, also in octal, before the closing \001.
  EXPECT_NE(out.find("back\\\\slash caf\\303\\251 \\357\\277\\275\\001"), std::string::npos);
}

TEST(DrawRender, PdfPostScriptAndPngOfOneOrMorePages) {
  draw_scene a = example_scene("press.zem"), b = example_scene("line.zem");
  draw_lay_out(a, draw_layout_request{});
  draw_lay_out(b, draw_layout_request{});
  // Two laid-out pictures go into one output, so the PDF and the PostScript must have a page each.
  std::vector<std::string> svgs(2);
  draw_write_svg(a, draw_svg_options{}, svgs[0]);
  draw_write_svg(b, draw_svg_options{}, svgs[1]);
  struct row {
    draw_render_format format;
    const char* starts;
  };
  for (const row& r : {row{draw_render_format::pdf, "%PDF-"}, row{draw_render_format::ps, "%!PS-Adobe-3.0"},
                       row{draw_render_format::png, "\x89PNG\r\n\x1a\n"}}) {
    string_sink sink;
    const draw_render_result result = draw_render(r.format, svgs, {"press.zem", "line.zem"}, sink);
    ASSERT_TRUE(result.ok) << result.error;
    // Both pictures fit on a page, so no note is expected.
    EXPECT_TRUE(result.notes.empty()) << result.notes[0];
    EXPECT_EQ(sink.bytes.rfind(r.starts, 0), 0u);
    if (r.format == draw_render_format::pdf) {
      EXPECT_NE(sink.bytes.find("/Count 2"), std::string::npos) << "a page each";
    }
    if (r.format == draw_render_format::ps) {
      EXPECT_NE(sink.bytes.find("%%Pages: 2"), std::string::npos);
    }
  }
  // What librsvg cannot read is an error, not a crash or a blank page.
  string_sink sink;
  // An SVG cut short after "<svg" is the broken input.
  const draw_render_result bad = draw_render(draw_render_format::pdf, {"<svg"}, {"broken"}, sink);
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.error.find("librsvg"), std::string::npos) << bad.error;
}

TEST(DrawRender, PicturesTooBigForAPageOrAnImageAreScaledAndSaySo) {
  draw_scene scene;
  scene.title = "long.zem";
  for (int i = 0; i < 400; ++i) {
    draw_state s;
    s.index = i;
    s.name = "S" + std::to_string(i);
    s.label = s.name;
    s.file_position = {i * 100.0, 0};
    scene.states.push_back(s);
  }
  draw_layout_positions(scene);  // 40000 pixels wide
  std::vector<std::string> svgs(1);
  draw_write_svg(scene, draw_svg_options{}, svgs[0]);
  // PDF and PNG both scale the picture down, and each adds exactly one note naming the file and
  // the scale it was drawn at.
  for (draw_render_format f : {draw_render_format::pdf, draw_render_format::png}) {
    string_sink sink;
    const draw_render_result r = draw_render(f, svgs, {"long.zem"}, sink);
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.notes.size(), 1u);
    EXPECT_NE(r.notes[0].find("long.zem drawn at "), std::string::npos) << r.notes[0];
  }
}

// Each test works in its own folder, named after the test, with the examples copied in; the folder
// is removed afterwards.
class ZemDrawFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zem_fixture::fresh_dir("zem_formats", ::testing::UnitTest::GetInstance()->current_test_info()->name());
    zem_fixture::copy_example(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Files left in the folder besides the examples' own and `expected`.
  std::vector<std::string> leftovers(std::initializer_list<std::string> expected) {
    std::vector<std::string> r;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      // A name that exists among the source examples is the example's own copy and is skipped.
      if (fs::exists(fs::path(SKELVO_SOURCE_DIR) / "examples" / name)) continue;
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) r.push_back(name);
    }
    return r;
  }
  fs::path dir_;
};

TEST_F(ZemDrawFormats, TheFormatComesFromTheOptionOrTheOutputsName) {
  struct row {
    const char* args;
    const char* file;    // written, or "" for standard output
    const char* starts;  // its first bytes
  };
  // The extension picks the format, in any case (p.PS), and an unknown extension gives SVG.
  // --format wins over the extension. .html asks for the report, and --html with -o r.pdf gives
  // the report as a PDF.
  const row rows[] = {
      {"draw press.zem -o p.pdf", "p.pdf", "%PDF-"},
      {"draw press.zem -o p.PS", "p.PS", "%!PS-Adobe"},
      {"draw press.zem -o p.png", "p.png", "\x89PNG"},
      {"draw press.zem -o p.fig", "p.fig", "#FIG 3.2"},
      {"draw press.zem -o p.txt", "p.txt", "press (SyncCharts model)"},
      {"draw press.zem -o p.svg", "p.svg", "<?xml"},
      {"draw press.zem -o p.unknown", "p.unknown", "<?xml"},
      {"draw press.zem --format txt", "", "press (SyncCharts model)"},
      {"draw press.zem --format=fig -o p.svg", "p.svg", "#FIG 3.2"},
      {"draw press.zem -o r.html", "r.html", "<!DOCTYPE html>"},
      {"draw --html press.zem -o r.pdf", "r.pdf", "%PDF-"},
      {"draw --html press.zem --format txt", "", "== Top automaton: press.zem =="},
  };
  for (const row& r : rows) {
    const zem_fixture::run_result res = run_zem(dir_, r.args);
    EXPECT_EQ(res.status, 0) << r.args << ": " << res.err;
    // An empty file name means the bytes went to standard output.
    const std::string bytes = *r.file ? slurp(dir_ / r.file) : res.out;
    EXPECT_EQ(bytes.rfind(r.starts, 0), 0u) << r.args << ": " << bytes.substr(0, 40);
    // Writing to a file leaves standard output empty.
    if (*r.file) {
      EXPECT_TRUE(res.out.empty()) << r.args;
    }
  }
  // The report in PDF: a page per automaton.
  const std::string pdf = slurp(dir_ / "r.pdf");
  EXPECT_NE(pdf.find("/Count 2"), std::string::npos) << "press.zem and lib/cycle.zem";
}

TEST_F(ZemDrawFormats, AFileIsWrittenWholeOrNotAtAll) {
  // An older file that a failed run must leave exactly as it was.
  std::ofstream(dir_ / "kept.pdf") << "an older picture";
  std::ofstream(dir_ / "broken.zem") << "Name: broken : synccharts_model:;\nStar:";
  // An input that does not load leaves the file that was there as it was.
  zem_fixture::run_result r = run_zem(dir_, "draw broken.zem -o kept.pdf");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(slurp(dir_ / "kept.pdf"), "an older picture");
  // A folder, or a file in a folder that does not exist: reported, nothing left.
  fs::create_directory(dir_ / "folder.svg");
  // A folder of that name, and a file in a folder that does not exist: both give the tool's
  // write-error line and status 1.
  for (const char* args : {"draw press.zem -o folder.svg", "draw press.zem -o missing/p.png"}) {
    r = run_zem(dir_, args);
    EXPECT_EQ(r.status, 1) << args;
    EXPECT_NE(r.err.find("ERROR about writing file : "), std::string::npos) << args << ": " << r.err;
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "folder.svg"));
  // No temporary or partial file is left beside the files that were already there.
  EXPECT_EQ(leftovers({"kept.pdf", "broken.zem", "folder.svg"}), std::vector<std::string>{});
  // Written through a link to the file it names, with the old file's mode.
  std::ofstream(dir_ / "real.txt") << "old";
  ::chmod((dir_ / "real.txt").c_str(), 0640);
  fs::create_symlink("real.txt", dir_ / "link.txt");
  r = run_zem(dir_, "draw press.zem -o link.txt");
  EXPECT_EQ(r.status, 0) << r.err;
  // The link stays a link, and its target receives the text listing, which the .txt extension
  // selects.
  EXPECT_TRUE(fs::is_symlink(dir_ / "link.txt"));
  EXPECT_EQ(slurp(dir_ / "real.txt").rfind("press (SyncCharts model)", 0), 0u);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "real.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // A device is written as it is.
  r = run_zem(dir_, "draw press.zem -o /dev/null --format pdf");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(leftovers({"kept.pdf", "broken.zem", "folder.svg", "real.txt", "link.txt"}), std::vector<std::string>{});
}

TEST_F(ZemDrawFormats, AFullDiskFailsAndLeavesNothing) {
  // /dev/full refuses every write with a full-disk error, so writing the PNG must fail and be
  // reported.
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const zem_fixture::run_result r = run_zem(dir_, "draw press.zem -o /dev/full --format png");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR about writing file : /dev/full"), std::string::npos) << r.err;
}

}  // namespace
