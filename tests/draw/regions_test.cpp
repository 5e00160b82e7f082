// Parallel automata drawn as their regions, run states that show the regions
// of what they run, and entry actions written with their states.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "draw/svg.h"
#include "layout/geometry.h"
#include "layout/layout.h"
#include "layout/regions.h"
#include "layout/scene.h"
#include "reader/zem_hierarchy.h"
#include "tests/support/zem_run.h"

namespace fs = std::filesystem;

namespace {

// ABRO with two more regions: a plain final one, and one whose file is missing.
constexpr const char* kAbro = R"(automaton abro
input A, B, R
output O
state Cycle runs automaton body {
  state Waiting runs automaton both model par_automata {
    region WaitA entry "emit started" {
      state Wait
      final state Done
      initial -> Wait
      Wait -> Done when A
    }
    region WaitB {
      state Wait
      final state Done
      initial -> Wait
      Wait -> Done when B
    }
    final region Idle
    region Lost runs "missing.zem"
  }
  state Halt entry "emit red"
  initial -> Waiting
  Waiting -> Halt normal termination do "emit O"
}
initial -> Cycle
Cycle -> Cycle strong abort when R
)";

// Writes the ABRO text into a fresh directory and converts it with the tool. The tests below load
// abro_body.zem and abro_body_both.zem from the returned directory, so they rely on the conversion
// writing those files beside abro.zem. A failed conversion is only recorded here and surfaces
// later as a load failure.
fs::path converted_abro(const std::string& name) {
  const fs::path dir = zem_fixture::fresh_dir("zem_draw_regions", name);
  // Binary mode keeps the literal's line endings exactly as written on every platform.
  std::ofstream(dir / "abro.zt", std::ios::binary) << kAbro;
  const zem_fixture::run_result r = zem_fixture::run_zem(dir, "convert abro.zt -o abro.zem");
  // EXPECT, not ASSERT: a fatal gtest assertion cannot be used in a function that returns a value.
  EXPECT_EQ(r.status, 0) << r.err;
  return dir;
}

// The scene of `file` in `dir`, with its regions, laid out.
draw_scene scene_of(const fs::path& dir, const std::string& file, zem_hierarchy& h) {
  // The hierarchy goes to the caller's h, so it stays alive for as long as the caller keeps the
  // returned scene.
  h = load_hierarchy(file, nullptr, dir.string());
  EXPECT_TRUE(h.top_loaded()) << file;
  // The scene is built from automata[0], the top file's automaton, and the same index 0 is passed
  // to draw_add_regions.
  draw_scene scene = draw_build_scene(*h.automata[0].doc, file);
  std::vector<std::string> notes;
  draw_layout_request request;
  // Regions are added before layout because draw_add_regions fills the request that draw_lay_out
  // then uses; the notes it collects are dropped.
  draw_add_regions(scene, h, 0, request, notes);
  draw_lay_out(scene, request);
  return scene;
}

// True when the box lies wholly within the region's low and high corners, edges included.
bool inside(const draw_box& b, const draw_region& r) {
  return b.x0 >= r.low.x && b.x1 <= r.high.x && b.y0 >= r.low.y && b.y1 <= r.high.y;
}

// Counts overlapping matches, because each search resumes one character after the last hit: "aa"
// in "aaa" counts 2.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t k = text.find(what); k != std::string::npos; k = text.find(what, k + 1)) ++n;
  return n;
}

// The groups of regions in a picture (their frame's group is "regions").
std::size_t regions_drawn(const std::string& svg) {
  // The closing quote right after region means the frame's "regions" group is not counted, and the
  // final regions, whose class carries a second word, are counted by the second term.
  return count(svg, "<g class=\"region\"") + count(svg, "<g class=\"region final\"");
}

}  // namespace

// abro_body_both.zem is the par_automata body. WaitA and WaitB each frame a two-state picture,
// Idle is a final region with nothing to run, and Lost names a file that does not exist, so it has
// no picture.
TEST(DrawRegions, ParallelAutomatonIsItsRegionsEachFramingItsAutomaton) {
  const fs::path dir = converted_abro("par");
  zem_hierarchy h;
  const draw_scene scene = scene_of(dir, "abro_body_both.zem", h);
  ASSERT_EQ(scene.regions.size(), 4u);
  // Four regions still fit in one row; compare the sixteen wide ones in the next test.
  EXPECT_FALSE(scene.regions_stacked);
  const draw_region& a = scene.regions[0];
  ASSERT_TRUE(a.scene);
  EXPECT_EQ(a.scene->states.size(), 2u);
  EXPECT_EQ(a.name, "WaitA");
  EXPECT_EQ(a.actions, "emit started");
  EXPECT_TRUE(scene.regions[1].scene);
  EXPECT_FALSE(scene.regions[2].scene);
  EXPECT_TRUE(scene.regions[2].final);
  EXPECT_TRUE(scene.regions[2].runs.empty());
  EXPECT_FALSE(scene.regions[3].scene);
  EXPECT_NE(scene.regions[3].runs.find("(not loaded)"), std::string::npos) << scene.regions[3].runs;

  // Side by side, each frame apart from the next, each picture in its frame
  // and below the frame's title lines.
  for (std::size_t k = 0; k < scene.regions.size(); ++k) {
    const draw_region& r = scene.regions[k];
    // Every frame shares the first frame's top and bottom, so the row is level.
    EXPECT_EQ(r.low.y, scene.regions[0].low.y);
    EXPECT_EQ(r.high.y, scene.regions[0].high.y);
    if (k > 0) {
      // GE, so neighbouring frames may touch but never overlap.
      EXPECT_GE(r.low.x, scene.regions[k - 1].high.x) << k;
    }
    // Idle and Lost have no picture, so only their place in the row is checked.
    if (!r.scene) continue;
    const draw_box b = draw_scene_box(*r.scene);
    EXPECT_TRUE(inside(b, r)) << k;
    const std::size_t lines = draw_region_title_lines(r).size();
    // The picture must start below the last title line, whose index is lines - 1.
    EXPECT_GT(b.y0, draw_region_title_position(r, lines - 1).y) << k;
  }
  // The run line names a file built from the parallel file and the region name; WaitA's entry
  // action becomes a third line.
  EXPECT_EQ(draw_region_title_lines(a),
            (std::vector<std::string>{"WaitA", "runs ./abro_body_both_WaitA", "entry / emit started"}));
  // A final region without a run is marked "(final)" and described as "plain region" where a run
  // line would be.
  EXPECT_EQ(draw_region_title_lines(scene.regions[2]),
            (std::vector<std::string>{"Idle (final)", "plain region"}));

  // The picture: the regions with dashed lines between them, the pictures of
  // the regions' automata with ids of their own, none of the parallel
  // automaton's own states or transitions.
  std::string svg;
  draw_write_svg(scene, draw_svg_options{}, svg);
  // Region ids are prefixed r<region>-, so r0-s1 is a state in WaitA's picture and r1-t1 a
  // transition in WaitB's. With no bare s0, none of the parallel automaton's own states are drawn.
  EXPECT_EQ(count(svg, "<g class=\"regions\">"), 1u);
  EXPECT_EQ(regions_drawn(svg), 4u);
  EXPECT_NE(svg.find("id=\"r0-s1\""), std::string::npos);
  EXPECT_NE(svg.find("id=\"r1-t1\""), std::string::npos);
  EXPECT_EQ(svg.find("id=\"s0\""), std::string::npos);
  EXPECT_EQ(svg.find("url(#r0-"), std::string::npos) << "the markers are the picture's own";
  const std::size_t regions_at = svg.find("<g class=\"regions\">");
  const std::size_t first_region = svg.find("<g class=\"region", regions_at + 1);
  // Between the frame group and the first region group come the dividers: 4 regions give 3 dashed
  // paths, one between each pair of neighbours.
  EXPECT_EQ(count(svg.substr(regions_at, first_region - regions_at), "<path"), 3u);
  fs::remove_all(dir);
}

// Sixteen regions with long names are too wide for one row, so they are stacked: all share one
// horizontal span, and each starts at or below the previous one's bottom.
TEST(DrawRegions, ManyRegionsStandOneUnderAnother) {
  const fs::path dir = zem_fixture::fresh_dir("zem_draw_regions", "many");
  std::string text = "automaton wide model par_automata\n";
  for (int k = 0; k < 16; ++k) text += "region R" + std::to_string(k) + "_with_a_long_name_to_be_wide\n";
  std::ofstream(dir / "wide.zt", std::ios::binary) << text;
  ASSERT_EQ(zem_fixture::run_zem(dir, "convert wide.zt -o wide.zem").status, 0);
  zem_hierarchy h;
  const draw_scene scene = scene_of(dir, "wide.zem", h);
  ASSERT_EQ(scene.regions.size(), 16u);
  EXPECT_TRUE(scene.regions_stacked);
  for (std::size_t k = 1; k < scene.regions.size(); ++k) {
    EXPECT_EQ(scene.regions[k].low.x, scene.regions[0].low.x);
    EXPECT_EQ(scene.regions[k].high.x, scene.regions[0].high.x);
    EXPECT_GE(scene.regions[k].low.y, scene.regions[k - 1].high.y);
  }
  fs::remove_all(dir);
}

// Waiting in abro_body.zem runs the parallel automaton. The state lists its four region names, and
// its run text joins them with " || " after the file. The scene has no regions of its own, since
// only the parallel automaton itself is drawn as regions. The 3 dividers split Waiting's drawing
// into its 4 regions.
TEST(DrawRegions, RunStateOfAParallelAutomatonShowsItsRegions) {
  const fs::path dir = converted_abro("run");
  zem_hierarchy h;
  const draw_scene scene = scene_of(dir, "abro_body.zem", h);
  ASSERT_EQ(scene.states.size(), 2u);
  const draw_state& waiting = scene.states[0];
  EXPECT_EQ(waiting.regions, (std::vector<std::string>{"WaitA", "WaitB", "Idle", "Lost"}));
  EXPECT_EQ(waiting.runs, "./abro_body_both [WaitA || WaitB || Idle || Lost]");
  EXPECT_TRUE(scene.regions.empty());
  std::string svg;
  draw_write_svg(scene, draw_svg_options{}, svg);
  EXPECT_EQ(count(svg, "class=\"divide\""), 3u);
  EXPECT_NE(svg.find(">runs ./abro_body_both [WaitA || WaitB || Idle || Lost]<"), std::string::npos);

  // The same from the command line, and in the report, where the parallel
  // automaton's section is drawn as regions.
  zem_fixture::run_result r = zem_fixture::run_zem(dir, "draw abro_body.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(count(r.out, "class=\"divide\""), 3u);
  r = zem_fixture::run_zem(dir, "draw abro_body_both.zem");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(regions_drawn(r.out), 4u);
  // In the HTML report only one section, the parallel automaton's, is drawn as regions, while the
  // divided run state appears in the section of the automaton that holds it.
  r = zem_fixture::run_zem(dir, "draw --html abro.zem -o report.html");
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string page = zem_fixture::slurp(dir / "report.html");
  EXPECT_EQ(count(page, "<g class=\"regions\">"), 1u) << "one section is the parallel automaton";
  EXPECT_NE(page.find("class=\"divide\""), std::string::npos);
  // The listing has no regions: the states, as before.
  r = zem_fixture::run_zem(dir, "draw abro_body_both.zem --format txt");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("WaitA"), std::string::npos);
  fs::remove_all(dir);
}

// Region Again runs the very file it is in. It gets no picture and is described as running itself,
// and drawing from the command line still ends with status 0 rather than following the run again.
TEST(DrawRegions, ARegionThatRunsItsOwnAutomatonIsNotFollowed) {
  const fs::path dir = zem_fixture::fresh_dir("zem_draw_regions", "self");
  std::ofstream(dir / "self.zt", std::ios::binary)
      << "automaton self model par_automata\nregion Again runs \"self.zem\"\nregion Other\n";
  ASSERT_EQ(zem_fixture::run_zem(dir, "convert self.zt -o self.zem").status, 0);
  zem_hierarchy h;
  const draw_scene scene = scene_of(dir, "self.zem", h);
  ASSERT_EQ(scene.regions.size(), 2u);
  EXPECT_FALSE(scene.regions[0].scene);
  EXPECT_NE(scene.regions[0].runs.find("runs itself"), std::string::npos) << scene.regions[0].runs;
  EXPECT_EQ(zem_fixture::run_zem(dir, "draw self.zem -o self.svg").status, 0);
  fs::remove_all(dir);
}

// The scene is built by hand, with no file or hierarchy. The second state copies the first and
// then gets its own index, name, a long action list and a different file position for the
// positions layout.
TEST(DrawEntry, EntryActionsAreWrittenWithTheirState) {
  draw_scene scene;
  scene.title = "t";
  draw_state red;
  red.index = 0;
  red.name = red.label = "Red";
  red.actions = "emit red";
  draw_state long_list = red;
  long_list.index = 1;
  long_list.name = long_list.label = "Busy";
  long_list.actions = "emit one, emit two, emit three, emit four, emit five, emit six";
  long_list.file_position = {200, 0};
  scene.states = {red, long_list};
  draw_lay_out(scene, draw_layout_request{true, draw_layout_kind::positions});
  EXPECT_EQ(draw_entry_text(scene.states[0]), "entry / emit red");
  // Long actions are cut: the expected text keeps the first 55 characters, ending in "emit", and
  // adds "...".
  EXPECT_EQ(draw_entry_text(scene.states[1]), "entry / emit one, emit two, emit three, emit four, emit...");
  draw_state none = red;
  // With no actions the text is empty, without even the "entry / " prefix.
  none.actions.clear();
  EXPECT_EQ(draw_entry_text(none), "");
  // Under the state, and within what the state covers.
  const draw_state& s = scene.states[0];
  // The entry text sits below the circle's lowest point, centre.y + radius, with y growing
  // downward. The state's extent reaches past it, so the layout leaves room for the text.
  EXPECT_GT(draw_entry_position(s).y, s.centre.y + s.radius);
  EXPECT_GT(draw_state_extent(s).y1, draw_entry_position(s).y);
  std::string svg;
  draw_write_svg(scene, draw_svg_options{}, svg);
  EXPECT_NE(svg.find(">entry / emit red</text>"), std::string::npos);
  // One entry text for each of the two states with actions.
  EXPECT_EQ(count(svg, "<text class=\"entry\""), 2u);
}
