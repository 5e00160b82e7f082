// Readable pictures: labels on their own arrows and clear of each other,
// short initial arrows, arrows bent apart, the layout chosen by what reads
// badly, big flattened files laid out group by group.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>

#include "layout/geometry.h"
#include "layout/labels.h"
#include "layout/layout.h"
#include "layout/scene.h"
#include "layout/text_width.h"
#include "tests/layout/scene_fixtures.h"

namespace {

using layout_fixture::plain_state;

draw_transition arrow(int index, int source, int target, const std::string& condition) {
  draw_transition t = layout_fixture::plain_transition(index, source, target, 1);  // strong abort
  t.condition = condition;
  return t;
}

draw_cluster group(const std::string& module, unsigned long expansion) {
  draw_cluster c;
  c.module = module;
  c.expansion = expansion;
  return c;
}

double path_length(const draw_transition& t) {
  std::vector<draw_point> line;
  draw_path_polyline(t, line);
  double n = 0;
  for (std::size_t k = 0; k + 1 < line.size(); ++k) n += draw_distance(line[k], line[k + 1]);
  return n;
}

// Labels that cover one another, or a state, in a laid-out scene.
int covered_labels(const draw_scene& scene) {
  int n = 0;
  for (const draw_transition& t : scene.transitions) {
    const draw_box b = draw_label_box(t);
    if (b.empty()) continue;
    bool covers = false;
    for (const draw_transition& o : scene.transitions)
      if (o.index != t.index && b.meets(draw_label_box(o))) covers = true;
    for (const draw_state& s : scene.states)
      if (draw_box_meets_shape(b, s)) covers = true;
    n += covers;
  }
  return n;
}

TEST(DrawText, WidthsFollowTheFontAndCountBadBytesAsReplacements) {
  EXPECT_LT(draw_text_width("iiii", 11), draw_text_width("WWWW", 11));
  EXPECT_DOUBLE_EQ(draw_text_width("ab", 22), 2 * draw_text_width("ab", 11));
  // A byte that is not UTF-8 is drawn as U+FFFD, as wide as that character.
  EXPECT_DOUBLE_EQ(draw_text_width("a\xff", 11), draw_text_width("a\xEF\xBF\xBD", 11));
  EXPECT_DOUBLE_EQ(draw_text_width("\x01", 11), draw_text_width("\xEF\xBF\xBD", 11));
  EXPECT_GT(draw_text_width("\xE4\xB8\xAD", 11), draw_text_width("a", 11));  // a wide character
  EXPECT_EQ(draw_text_width("", 11), 0.0);
  std::size_t at = 0;
  EXPECT_EQ(draw_next_char("\xED\xA0\x80", at), U'\xFFFD');  // a surrogate
  EXPECT_EQ(at, 1u);
}

// Random scenes with room to spare: states on a wide grid, long labels on
// the arrows between neighbours. Every label ends up next to its own arrow,
// clear of the others and of the states, wherever the file put it.
TEST(DrawLabels, PlacedNearTheirArrowsAndClearOfEachOther) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> anywhere(-2000, 2000);
  for (int round = 0; round < 40; ++round) {
    draw_scene scene;
    const int side = 3 + static_cast<int>(rng() % 3);
    for (int i = 0; i < side * side; ++i)
      scene.states.push_back(plain_state(i, (i % side) * 420.0, (i / side) * 260.0, "S" + std::to_string(i)));
    int j = 0;
    for (int i = 0; i < side * side; ++i) {
      const int right = i % side + 1 < side ? i + 1 : -1, down = i + side < side * side ? i + side : -1;
      for (int to : {right, down}) {
        if (to < 0 || rng() % 3 == 0) continue;
        draw_transition t = arrow(j++, rng() % 2 ? i : to, rng() % 2 ? to : i, "cond_" + std::to_string(rng() % 1000));
        if (t.source == t.target) continue;
        if (rng() % 2) t.actions = "emit something";
        t.file_label = {anywhere(rng), anywhere(rng)};  // a copy's: anywhere
        scene.transitions.push_back(t);
      }
    }
    scene.transitions.push_back(arrow(j, -1, 0, ""));
    scene.transitions.back().actions = "emit start";
    draw_layout_positions(scene);
    const draw_readability r = draw_assess(scene);
    EXPECT_EQ(r.overlapping_labels, 0) << "round " << round;
    EXPECT_EQ(r.far_labels, 0) << "round " << round;
    EXPECT_EQ(covered_labels(scene), 0) << "round " << round;
    std::vector<draw_point> line;
    for (const draw_transition& t : scene.transitions) {
      draw_path_polyline(t, line);
      EXPECT_LE(draw_box_polyline_distance(draw_label_box(t), line), kDrawLabelKeep) << "transition " << t.index;
    }
  }
}

TEST(DrawLabels, AReadablePlaceOfTheFileStaysAnUnreadableOneMoves) {
  draw_scene scene;
  scene.states = {plain_state(0, 0, 0, "A"), plain_state(1, 300, 0, "B"), plain_state(2, 0, 300, "C")};
  draw_transition kept = arrow(0, 0, 1, "go");
  kept.file_label = {150, -6};  // just above its arrow
  draw_transition moved = arrow(1, 0, 2, "far");
  moved.file_label = {900, 900};  // where the automaton it was copied from had it
  scene.transitions = {kept, moved};
  draw_layout_positions(scene);
  EXPECT_EQ(scene.transitions[0].label.x, 150);
  EXPECT_EQ(scene.transitions[0].label.y, -6);
  std::vector<draw_point> line;
  draw_path_polyline(scene.transitions[1], line);
  EXPECT_LE(draw_box_polyline_distance(draw_label_box(scene.transitions[1]), line), kDrawLabelKeep);
  EXPECT_TRUE(draw_assess(scene).readable()) << draw_assess(scene).summary();
}

// Every layout draws an initial arrow short, on the state's border, pointing
// at its centre, however far the file's drawing points lie.
TEST(DrawLayout, InitialArrowsAreShortAndPointIntoTheirStates) {
  for (int layout = 0; layout < 3; ++layout) {
    draw_scene scene;
    scene.states = {plain_state(0, 0, 0, "Idle"), plain_state(1, 200, 0, "Busy"), plain_state(2, 200, 200, "Done")};
    scene.states[2].cluster = 0;
    scene.clusters.push_back(group("m", 1));
    draw_transition initial = arrow(0, -1, 0, "");
    initial.points = {{-900, 700}, {-600, 650}};  // a drawing from somewhere else
    initial.file_label = {-800, 690};
    draw_transition from_nowhere = arrow(3, 7, 2, "lost");
    scene.transitions = {initial, arrow(1, 0, 1, "go"), arrow(2, 1, 2, "done"), from_nowhere};
    std::string error;
    if (layout == 0) draw_layout_positions(scene);
    if (layout == 1) draw_layout_spread(scene);
    if (layout == 2) {
      ASSERT_TRUE(draw_layout_auto(scene, &error)) << error;
    }
    for (int j : {0, 3}) {
      const draw_transition& t = scene.transitions[static_cast<std::size_t>(j)];
      const draw_state& s = scene.states[static_cast<std::size_t>(t.target)];
      ASSERT_EQ(t.path.size(), 2u) << scene.layout_used;
      EXPECT_NEAR(path_length(t), kDrawInitialArrow, 0.5) << scene.layout_used;
      EXPECT_NEAR(draw_distance(t.path.back(), s.centre), s.radius, 0.5) << scene.layout_used;
      EXPECT_GT(draw_distance(t.path.front(), s.centre), draw_distance(t.path.back(), s.centre)) << scene.layout_used;
    }
  }
}

// Copies of one transition, and arrows both ways between two states, would
// lie on one line: they are bent apart and each carries its own label.
TEST(DrawLayout, ArrowsOnOneLineAreBentApart) {
  draw_scene scene;
  scene.states = {plain_state(0, 0, 0, "A"), plain_state(1, 400, 0, "B")};
  scene.transitions = {arrow(0, 0, 1, "first"), arrow(1, 0, 1, "second"), arrow(2, 1, 0, "back"),
                       arrow(3, 0, 1, "third")};
  for (draw_transition& t : scene.transitions) t.file_label = {200, -5};
  draw_layout_positions(scene);
  const draw_readability r = draw_assess(scene);
  EXPECT_EQ(r.coinciding_arrows, 0);
  EXPECT_TRUE(r.readable()) << r.summary();
  std::vector<double> middles;
  for (const draw_transition& t : scene.transitions) {
    std::vector<draw_point> line;
    draw_path_polyline(t, line);
    middles.push_back(line[line.size() / 2].y);
  }
  std::sort(middles.begin(), middles.end());
  for (std::size_t i = 1; i < middles.size(); ++i) EXPECT_GT(middles[i] - middles[i - 1], 15);
}

// Without --layout: the file's positions when they read well, else Graphviz,
// else (too big) the copies moved apart; the user is told why.
TEST(DrawLayout, TheDefaultLayoutIsChosenByWhatReadsBadly) {
  struct row {
    const char* what;
    std::function<void(draw_scene&)> make;
    const char* layout;
    const char* note;  // in the note, or "" for none
  };
  auto chain = [](draw_scene& scene, int n, double dx) {
    for (int i = 0; i < n; ++i) scene.states.push_back(plain_state(i, i * dx, 0, "S" + std::to_string(i)));
    for (int i = 0; i + 1 < n; ++i) {
      scene.transitions.push_back(arrow(i, i, i + 1, "next"));
      scene.transitions.back().file_label = {i * dx + dx / 2, -6};
    }
  };
  const row rows[] = {
      {"readable", [&](draw_scene& s) { chain(s, 4, 200); }, "positions", ""},
      {"labels far off, with room on their arrows", [&](draw_scene& s) {
         chain(s, 4, 200);
         for (draw_transition& t : s.transitions) t.file_label = {5000, 5000};
       }, "positions", ""},
      {"states on top of each other", [&](draw_scene& s) { chain(s, 4, 10); }, "auto", "pairs of states cover"},
      {"an arrow across a state", [&](draw_scene& s) {
         chain(s, 3, 200);
         s.transitions.push_back(arrow(2, 0, 2, "over"));
       }, "auto", "arrow runs across"},
      {"positions millions of pixels apart", [&](draw_scene& s) { chain(s, 3, 2e7); }, "auto", "pixels across"},
      {"too big to lay out anew", [&](draw_scene& s) {
         chain(s, kDrawAutoLayoutLimit + 10, 0);
         s.clusters.push_back(group("m", 1));
         for (draw_state& st : s.states) st.cluster = st.index % 2 ? 0 : -1;
       }, "spread", "moved apart"},
  };
  for (const row& r : rows) {
    draw_scene scene;
    scene.title = "t.zem";
    r.make(scene);
    const std::vector<std::string> notes = draw_lay_out(scene, draw_layout_request{});
    EXPECT_EQ(scene.layout_used, r.layout) << r.what;
    if (std::string(r.note).empty()) {
      EXPECT_TRUE(notes.empty()) << r.what << ": " << (notes.empty() ? "" : notes[0]);
    } else {
      ASSERT_EQ(notes.size(), 1u) << r.what << ": " << notes.back();
      EXPECT_NE(notes[0].find(r.note), std::string::npos) << r.what << ": " << notes[0];
      EXPECT_EQ(notes[0].rfind("t.zem: ", 0), 0u) << notes[0];
    }
  }
}

// A flattened file of many copies is laid out copy by copy: frames stand
// apart, states inside their own frames, and labels clear of each other.
TEST(DrawLayout, ManyCopiesAreLaidOutGroupByGroup) {
  draw_scene scene;
  const int copies = 6, size = 12;
  scene.states.push_back(plain_state(0, 0, 0, "Start"));
  int j = 0;
  scene.transitions.push_back(arrow(j++, -1, 0, ""));
  int previous = 0;
  for (int c = 0; c < copies; ++c) {
    scene.clusters.push_back(group("unit", static_cast<unsigned long>(c + 1)));
    const int first = static_cast<int>(scene.states.size());
    for (int k = 0; k < size; ++k) {
      draw_state s = plain_state(first + k, 100.0 * k, 100, "u" + std::to_string(k));  // the copies' own positions
      s.cluster = c;
      scene.states.push_back(s);
    }
    scene.transitions.push_back(arrow(j++, previous, first, "enter"));
    for (int k = 0; k + 1 < size; ++k) {
      scene.transitions.push_back(arrow(j++, first + k, first + k + 1, "step and not (stop)"));
      scene.transitions.push_back(arrow(j++, first + k + 1, first + (k * 7) % size, "back and not (stop)"));
    }
    previous = first + size - 1;
  }
  ASSERT_GT(scene.transitions.size(), 120u);  // too many for labels of Graphviz's own
  std::string error;
  ASSERT_TRUE(draw_layout_auto(scene, &error)) << error;
  const draw_readability r = draw_assess(scene);
  EXPECT_EQ(r.overlapping_states, 0);
  EXPECT_EQ(r.crossing_frames, 0);
  EXPECT_EQ(r.overlapping_labels, 0) << r.summary();
  EXPECT_EQ(r.far_labels, 0);
  for (const draw_state& s : scene.states) {
    if (s.cluster < 0) continue;
    const draw_cluster& c = scene.clusters[static_cast<std::size_t>(s.cluster)];
    EXPECT_TRUE(c.low.x < s.centre.x && s.centre.x < c.high.x && c.low.y < s.centre.y && s.centre.y < c.high.y);
  }
}

}  // namespace
