// Laying out a document: the one entry point against the steps it joins,
// Graphviz's layout alone with its refusals, and what a laid-out transition
// gives back to a file (its bend point, its drawn points).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "layout/document.h"
#include "layout/geometry.h"
#include "reader/parse.h"

namespace {

// A file of `n` states in a ring, one drawn on top of another when
// `stacked`, with a loop on the first and transitions both ways between the
// first two.
std::unique_ptr<zem_tpen_fichier> ring(int n, bool stacked) {
  std::string states, transitions = "From: -1 To: 0 Type: 1 By: : 0 0 0 \"\" /";
  for (int i = 0; i < n; ++i) {
    const int x = stacked ? 100 : 100 + 150 * (i % 10), y = stacked ? 100 : 100 + 150 * (i / 10);
    states += std::string(i ? ",\n" : "") + "NS: \"S" + std::to_string(i) + "\" " + std::to_string(x) + " " +
              std::to_string(y) + " : -1 : ";
    transitions += ",\nFrom: " + std::to_string(i) + " To: " + std::to_string((i + 1) % n) +
                   " Type: 1 By: : 0 0 0 \"a\" /";
  }
  transitions += ",\nFrom: 1 To: 0 Type: 3 By: : 0 0 0 \"b\" /,\nFrom: 0 To: 0 Type: 2 By: : 0 0 0 \"c\" /";
  const std::string text = "Name: ring : synccharts_model:;\nType:\n;\nInput:\na: bool\n;\nSensor:\n;\nOutput:\n;\n"
                           "Local:\n;\nVariable:\n;\nRun:\n;\nFunction:\n;\nConstant:\n;\nAction:\n;\nStar:\n" +
                           states + "\n;\nTransition:\n" + transitions + "\n;\n";
  zem_null_sink quiet;
  return zem_parse_text("ring.zem", text, quiet).document;
}

void expect_same_places(const draw_scene& a, const draw_scene& b) {
  ASSERT_EQ(a.states.size(), b.states.size());
  ASSERT_EQ(a.transitions.size(), b.transitions.size());
  EXPECT_EQ(a.layout_used, b.layout_used);
  for (std::size_t i = 0; i < a.states.size(); ++i) {
    EXPECT_EQ(a.states[i].centre.x, b.states[i].centre.x) << i;
    EXPECT_EQ(a.states[i].centre.y, b.states[i].centre.y) << i;
  }
  for (std::size_t j = 0; j < a.transitions.size(); ++j) {
    ASSERT_EQ(a.transitions[j].path.size(), b.transitions[j].path.size()) << j;
    for (std::size_t k = 0; k < a.transitions[j].path.size(); ++k) {
      EXPECT_EQ(a.transitions[j].path[k].x, b.transitions[j].path[k].x) << j;
      EXPECT_EQ(a.transitions[j].path[k].y, b.transitions[j].path[k].y) << j;
    }
    EXPECT_EQ(a.transitions[j].label.x, b.transitions[j].label.x) << j;
    EXPECT_EQ(a.transitions[j].label.y, b.transitions[j].label.y) << j;
  }
}

// The entry point gives what building the scene and laying it out as asked
// gives, with the same notes; the scene is built before `scene_built` is
// called, once, and read no more afterwards.
TEST(LayoutDocument, JoinsTheSceneAndTheLayoutAsAsked) {
  struct row {
    bool stacked;
    draw_layout_request request;
  };
  const row rows[] = {
      {false, {}},
      {true, {}},
      {false, {true, draw_layout_kind::positions}},
      {true, {true, draw_layout_kind::spread}},
      {false, {true, draw_layout_kind::automatic}},
  };
  for (const row& r : rows) {
    auto doc = ring(6, r.stacked);
    ASSERT_TRUE(doc);
    draw_scene by_steps = draw_build_scene(*doc, "ring.zem");
    const std::vector<std::string> notes = draw_lay_out(by_steps, r.request);

    layout_options options;
    options.title = "ring.zem";
    options.request = r.request;
    int calls = 0;
    options.scene_built = [&] {
      ++calls;
      doc.reset();  // what a caller that frees its document does
    };
    const layout_result laid = layout_document(*doc, options);
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(laid.laid_out);
    EXPECT_EQ(laid.notes, notes);
    EXPECT_EQ(laid.scene.progress, nullptr);
    expect_same_places(laid.scene, by_steps);
  }
}

TEST(LayoutDocument, GraphvizAloneSaysWhyItGaveNoLayout) {
  layout_options options;
  options.title = "ring.zem";
  options.request = {true, draw_layout_kind::automatic};
  options.automatic_only = true;

  auto small = ring(5, true);
  const layout_result laid = layout_document(*small, options);
  ASSERT_TRUE(laid.laid_out) << laid.error;
  EXPECT_EQ(laid.scene.layout_used, "auto");
  EXPECT_TRUE(laid.notes.empty());

  // Too many states: not tried, and said so with the count.
  auto big = ring(kDrawAutoLayoutLimit + 1, false);
  const layout_result refused = layout_document(*big, options);
  EXPECT_FALSE(refused.laid_out);
  EXPECT_TRUE(refused.too_many);
  EXPECT_EQ(refused.error, std::to_string(kDrawAutoLayoutLimit + 1) +
                               " states are too many for the automatic layout (at most " +
                               std::to_string(kDrawAutoLayoutLimit) + ")");
  EXPECT_TRUE(refused.scene.layout_used.empty());

  // A time limit that cannot be met: no fallback to the file's positions.
  options.request.auto_seconds = 1e-6;
  const layout_result late = layout_document(*small, options);
  EXPECT_FALSE(late.laid_out);
  EXPECT_FALSE(late.too_many);
  EXPECT_NE(late.error.find("took more than"), std::string::npos) << late.error;
  EXPECT_TRUE(late.scene.layout_used.empty());

  // Without automatic_only the same limit falls back, with a note.
  options.automatic_only = false;
  const layout_result fallback = layout_document(*small, options);
  EXPECT_TRUE(fallback.laid_out);
  EXPECT_EQ(fallback.scene.layout_used, "positions");
  ASSERT_EQ(fallback.notes.size(), 1u);
  EXPECT_NE(fallback.notes[0].find("ring.zem: "), std::string::npos);
}

draw_transition curve(int source, int target, std::vector<draw_point> path) {
  draw_transition t;
  t.source = source;
  t.target = target;
  t.path = std::move(path);
  t.curved = true;
  return t;
}

// Distance from p to the line through a and b.
double off_line(draw_point p, draw_point a, draw_point b) {
  return std::fabs((b.x - a.x) * (a.y - p.y) - (a.x - p.x) * (b.y - a.y)) / std::hypot(b.x - a.x, b.y - a.y);
}

TEST(LayoutBendPoint, TheMiddleOfACurveThatLeavesItsLine) {
  // One piece bowed by `lift`: its middle lies 0.75 * lift off the line.
  auto bowed = [](double lift) { return curve(0, 1, {{0, 0}, {30, lift}, {70, lift}, {100, 0}}); };
  struct row {
    double lift;
    bool bent;
  };
  for (const row& r : {row{0, false}, row{15, false}, row{16.5, true}, row{-40, true}}) {
    const std::optional<draw_point> p = layout_bend_point(bowed(r.lift));
    ASSERT_EQ(p.has_value(), r.bent) << r.lift;
    if (!p) continue;
    EXPECT_DOUBLE_EQ(p->x, 50);
    EXPECT_DOUBLE_EQ(p->y, 0.75 * r.lift);
  }
  EXPECT_FALSE(layout_bend_point(curve(0, 0, {{0, 0}, {30, 80}, {70, 80}, {100, 0}})));  // a loop
  draw_transition straight = bowed(80);
  straight.curved = false;
  EXPECT_FALSE(layout_bend_point(straight));

  // Random paths of several pieces: the point is on the middle piece, at its
  // middle, and given exactly when it stands more than the least offset off.
  std::mt19937 rng(3);
  std::uniform_real_distribution<double> coord(-300, 300);
  for (int round = 0; round < 500; ++round) {
    std::vector<draw_point> path;
    const std::size_t pieces = 1 + rng() % 4;
    for (std::size_t k = 0; k < 3 * pieces + 1; ++k) path.push_back({coord(rng), coord(rng)});
    const draw_transition t = curve(0, 1, path);
    const draw_point middle = draw_bezier_point(&path[(pieces / 2) * 3], 0.5);
    const std::optional<draw_point> p = layout_bend_point(t, 20);
    EXPECT_EQ(p.has_value(), off_line(middle, path.front(), path.back()) > 20) << round;
    if (p) {
      EXPECT_EQ(p->x, middle.x);
      EXPECT_EQ(p->y, middle.y);
    }
  }
}

TEST(LayoutDrawnPoints, FewPointsThatFollowThePath) {
  const draw_point from{0, 0}, to{200, 0};
  // A straight line needs none; a corner far off the line is kept.
  draw_transition line = curve(0, 1, {{20, 0}, {180, 0}});
  line.curved = false;
  EXPECT_TRUE(layout_drawn_points(line, from, to).empty());
  draw_transition corner = curve(0, 1, {{20, 0}, {100, 60}, {100, 61}, {180, 0}});
  corner.curved = false;
  const std::vector<draw_point> kept = layout_drawn_points(corner, from, to);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].y, 61);
  // A loop keeps the middle of its curve; an arrow from no state its tail.
  const draw_transition loop = curve(0, 0, {{-10, -18}, {-40, -70}, {40, -70}, {10, -18}});
  const std::vector<draw_point> top = layout_drawn_points(loop, from, from);
  ASSERT_EQ(top.size(), 1u);
  EXPECT_DOUBLE_EQ(top[0].y, draw_bezier_point(loop.path.data(), 0.5).y);
  draw_transition initial = curve(-1, 0, {{-40, -40}, {-14, -14}});
  initial.curved = false;
  initial.initial = true;
  const std::vector<draw_point> tail = layout_drawn_points(initial, {}, from);
  ASSERT_EQ(tail.size(), 1u);
  EXPECT_EQ(tail[0].x, -40);

  // Random curves between two states: every point of the curve sampled lies
  // within a few pixels of the straight segments kept, and each point kept
  // is one of those samples.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> coord(-200, 400);
  for (int round = 0; round < 300; ++round) {
    std::vector<draw_point> path{{10, 0}};
    const std::size_t pieces = 1 + rng() % 3;
    for (std::size_t k = 0; k < 3 * pieces - 1; ++k) path.push_back({coord(rng), coord(rng)});
    path.push_back({190, 0});
    const draw_transition t = curve(0, 1, path);
    const std::vector<draw_point> points = layout_drawn_points(t, from, to);
    std::vector<draw_point> polyline{from};
    polyline.insert(polyline.end(), points.begin(), points.end());
    polyline.push_back(to);
    for (int k = 1; k < 12; ++k) {
      const double u = k / 12.0 * static_cast<double>(pieces);
      const std::size_t i = std::min(static_cast<std::size_t>(u), pieces - 1);
      const draw_point sample = draw_bezier_point(&path[i * 3], u - static_cast<double>(i));
      double nearest = 1e9;
      for (std::size_t s = 0; s + 1 < polyline.size(); ++s)
        nearest = std::min(nearest, draw_segment_distance(sample, polyline[s], polyline[s + 1]));
      EXPECT_LT(nearest, 4.0) << round << " sample " << k;
    }
  }
}

}  // namespace
