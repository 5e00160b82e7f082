// Where the layouts put things: overlapping states, paths on the borders of
// their states, states far from the origin, the spread of copies, Graphviz's
// layout and its time limit; and the names a flattening gives its copies.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "layout/layout.h"
#include "layout/scene.h"
#include "tests/layout/scene_fixtures.h"

namespace {

using layout_fixture::plain_state;
using layout_fixture::plain_transition;

double distance(draw_point a, draw_point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance from a state's centre to where its border is in the direction of p.
double border_distance(const draw_state& s, draw_point p) {
  if (!s.is_run) return s.radius;
  const double dx = std::fabs(p.x - s.centre.x), dy = std::fabs(p.y - s.centre.y);
  return s.radius * std::hypot(dx, dy) / std::max(dx, dy);
}

TEST(DrawNames, CopiedNamesSplitAtTheFirstExpansionMark) {
  struct row {
    const char* name;
    bool copied;
    const char* module;
    unsigned long expansion;
    const char* rest;
  };
  const row rows[] = {
      {"cycle_ins1_Fill", true, "cycle", 1, "Fill"},
      {"two_words_ins12_a_b", true, "two_words", 12, "a_b"},
      {"outer_ins1_inner_ins3_A", true, "outer", 1, "inner_ins3_A"},
      {"m_ins7_", true, "m", 7, ""},  // the mark alone still names the expansion
      {"Idle", false, "", 0, ""},
      {"_ins1_x", false, "", 0, ""},       // no module name before the mark
      {"m_ins_x", false, "", 0, ""},       // no number
      {"m_ins1", false, "", 0, ""},        // no "_" after the number
      {"m_insx_ins2_y", true, "m_insx", 2, "y"},
  };
  for (const row& r : rows) {
    std::string module, rest;
    unsigned long n = 0;
    EXPECT_EQ(draw_split_copied_name(r.name, &module, &n, &rest), r.copied) << r.name;
    if (!r.copied) continue;
    EXPECT_EQ(module, r.module) << r.name;
    EXPECT_EQ(n, r.expansion) << r.name;
    EXPECT_EQ(rest, r.rest) << r.name;
  }
}

TEST(DrawLayout, StatesOverlapWhenTheirCirclesMeet) {
  struct row {
    double dx, dy;
    bool overlap;
  };
  const row rows[] = {{0, 0, true}, {39, 0, true}, {41, 0, false}, {150, 0, false}, {28, 28, true}, {30, 30, false}};
  for (const row& r : rows) {
    draw_scene scene;
    scene.states = {plain_state(0, 1000, 1000, "a"), plain_state(1, 1000 + r.dx, 1000 + r.dy, "b")};
    EXPECT_EQ(draw_states_overlap(scene), r.overlap) << r.dx << "," << r.dy;
  }
  // Many states far apart, and one pair among them on top of each other.
  draw_scene grid;
  for (int i = 0; i < 2000; ++i) grid.states.push_back(plain_state(i, (i % 50) * 100.0, (i / 50) * 100.0, "s"));
  EXPECT_FALSE(draw_states_overlap(grid));
  grid.states[1234].file_position = grid.states[77].file_position;
  EXPECT_TRUE(draw_states_overlap(grid));
}

// Random scenes: every arrow starts on its source's border and ends on its
// target's, loops are curves leaving and entering their state's border.
TEST(DrawLayout, PathsStartAndEndOnTheBordersOfTheirStates) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coord(-500, 500);
  for (int round = 0; round < 50; ++round) {
    draw_scene scene;
    const int n = 2 + static_cast<int>(rng() % 8);
    for (int i = 0; i < n; ++i) {
      draw_state s = plain_state(i, coord(rng), coord(rng), "s" + std::to_string(i));
      s.is_run = rng() % 3 == 0;
      s.diameter = 1.0 + (rng() % 3) * 0.5;
      scene.states.push_back(s);
    }
    for (int j = 0; j < 20; ++j) {
      draw_transition t = plain_transition(j, static_cast<int>(rng() % n), static_cast<int>(rng() % n),
                                           static_cast<int>(rng() % 4));
      if (rng() % 2) t.points.push_back({coord(rng), coord(rng)});
      t.file_label = {coord(rng), coord(rng)};
      scene.transitions.push_back(t);
    }
    draw_layout_positions(scene);
    for (const draw_transition& t : scene.transitions) {
      const draw_state& src = scene.states[static_cast<std::size_t>(t.source)];
      const draw_state& dst = scene.states[static_cast<std::size_t>(t.target)];
      ASSERT_GE(t.path.size(), 2u);
      const draw_point a = t.path.front(), b = t.path.back();
      EXPECT_NEAR(distance(a, src.centre), border_distance(src, a), 0.01) << "transition " << t.index;
      EXPECT_NEAR(distance(b, dst.centre), border_distance(dst, b), 0.01) << "transition " << t.index;
      if (t.source == t.target) {
        EXPECT_TRUE(t.curved);
        EXPECT_EQ(t.path.size(), 4u);
        EXPECT_GT(distance(a, b), 1.0);  // a loop, not a dot
      }
    }
  }
}

// States far from the origin, where adding a few pixels to a coordinate
// does not change it (a mutated file gave one at 1e17: the placement of its
// initial arrow never ended), are drawn, their initial arrows short.
TEST(DrawLayout, StatesFarFromTheOriginAreDrawn) {
  for (const double far : {1e17, -3e16, 5e15}) {
    draw_scene scene;
    scene.states = {plain_state(0, far, far, "Far"), plain_state(1, 100, 100, "Near")};
    draw_transition initial = plain_transition(0, -1, 0, 1);
    scene.transitions = {initial, plain_transition(1, 0, 1, 1)};
    draw_layout_positions(scene);
    ASSERT_GE(scene.transitions[0].path.size(), 2u) << far;
    EXPECT_TRUE(std::isfinite(scene.transitions[0].path.front().x)) << far;
  }
}

// Copies of one automaton keep its positions and lie on top of each other;
// spread moves each group to a place of its own and keeps the top file's.
TEST(DrawLayout, SpreadSeparatesTheCopiesOfOneAutomaton) {
  draw_scene scene;
  scene.states.push_back(plain_state(0, 100, 100, "Start"));
  for (int copy = 0; copy < 12; ++copy) {
    draw_cluster c;
    c.module = "unit";
    c.expansion = static_cast<unsigned long>(copy + 1);
    scene.clusters.push_back(c);
    for (int k = 0; k < 4; ++k) {
      draw_state s = plain_state(static_cast<int>(scene.states.size()), 100.0 + 120 * k, 300, "u");
      s.cluster = copy;
      scene.states.push_back(s);
    }
  }
  // One group nested in the first, itself on top of everything.
  draw_cluster inner;
  inner.module = "deep";
  inner.expansion = 13;
  inner.parent = 0;
  inner.depth = 1;
  scene.clusters.push_back(inner);
  for (int k = 0; k < 3; ++k) {
    draw_state s = plain_state(static_cast<int>(scene.states.size()), 100.0 + 120 * k, 300, "d");
    s.cluster = 12;
    scene.states.push_back(s);
  }
  for (std::size_t i = 1; i < scene.states.size(); ++i)
    scene.transitions.push_back(plain_transition(static_cast<int>(i - 1), static_cast<int>(i - 1),
                                                 static_cast<int>(i), 1));
  ASSERT_TRUE(draw_states_overlap(scene));
  draw_layout_spread(scene);
  EXPECT_EQ(scene.layout_used, "spread");
  draw_scene moved = scene;
  for (draw_state& s : moved.states) s.file_position = s.centre;
  EXPECT_FALSE(draw_states_overlap(moved));
  EXPECT_EQ(scene.states[0].centre.x, 100);
  EXPECT_EQ(scene.states[0].centre.y, 100);
  // Each frame holds its states, an inner frame lies inside its outer one,
  // and frames of one level do not meet.
  for (const draw_state& s : scene.states) {
    if (s.cluster < 0) continue;
    const draw_cluster& c = scene.clusters[static_cast<std::size_t>(s.cluster)];
    EXPECT_TRUE(c.placed);
    EXPECT_LE(c.low.x, s.centre.x - s.radius);
    EXPECT_GE(c.high.x, s.centre.x + s.radius);
    EXPECT_LE(c.low.y, s.centre.y - s.radius);
    EXPECT_GE(c.high.y, s.centre.y + s.radius);
  }
  const draw_cluster& outer = scene.clusters[0];
  EXPECT_LE(outer.low.x, scene.clusters[12].low.x);
  EXPECT_GE(outer.high.y, scene.clusters[12].high.y);
  for (int a = 0; a < 12; ++a) {
    for (int b = a + 1; b < 12; ++b) {
      const draw_cluster& p = scene.clusters[static_cast<std::size_t>(a)];
      const draw_cluster& q = scene.clusters[static_cast<std::size_t>(b)];
      const bool apart = p.high.x < q.low.x || q.high.x < p.low.x || p.high.y < q.low.y || q.high.y < p.low.y;
      EXPECT_TRUE(apart) << a << " and " << b;
    }
  }
}

TEST(DrawLayout, AutomaticLayoutPlacesEveryStateAndGivesUpInTime) {
  draw_scene scene;
  for (int i = 0; i < 6; ++i) {
    draw_state s = plain_state(i, 0, 0, "S" + std::to_string(i));
    s.cluster = i >= 3 ? 0 : -1;
    scene.states.push_back(s);
  }
  draw_cluster c;
  c.module = "m";
  c.expansion = 1;
  scene.clusters.push_back(c);
  scene.transitions.push_back(plain_transition(0, -1, 0, 1));
  for (int i = 0; i < 5; ++i) scene.transitions.push_back(plain_transition(i + 1, i, i + 1, i % 4));
  scene.transitions.push_back(plain_transition(6, 4, 4, 1));
  scene.transitions.push_back(plain_transition(7, 5, 42, 0));
  draw_scene slow = scene;
  std::string error;
  ASSERT_TRUE(draw_layout_auto(scene, &error)) << error;
  EXPECT_EQ(scene.layout_used, "auto");
  for (std::size_t i = 0; i < scene.states.size(); ++i)
    for (std::size_t j = i + 1; j < scene.states.size(); ++j)
      EXPECT_GT(distance(scene.states[i].centre, scene.states[j].centre),
                scene.states[i].radius + scene.states[j].radius - 1e-6);
  for (const draw_transition& t : scene.transitions) EXPECT_GE(t.path.size(), 2u) << t.index;
  ASSERT_TRUE(scene.clusters[0].placed);
  for (int i = 3; i < 6; ++i) {
    EXPECT_GT(scene.states[static_cast<std::size_t>(i)].centre.x, scene.clusters[0].low.x);
    EXPECT_LT(scene.states[static_cast<std::size_t>(i)].centre.x, scene.clusters[0].high.x);
  }
  // A time limit that cannot be met leaves the scene for another layout.
  EXPECT_FALSE(draw_layout_auto(slow, &error, 1e-6));
  EXPECT_NE(error.find("took more than"), std::string::npos) << error;
  EXPECT_TRUE(slow.layout_used.empty());
}

}  // namespace
