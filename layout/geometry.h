// Plane geometry of pictures: boxes, paths as polylines, distances, and where
// the picture writes its texts, shared by the layouts, the label placement
// and the writers so that they agree on what stands where.
#pragma once

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "layout/scene.h"

struct draw_box {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();

  bool empty() const { return x0 > x1 || y0 > y1; }
  void add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  void add(const draw_box& b) {
    if (b.empty()) return;
    add(b.x0, b.y0);
    add(b.x1, b.y1);
  }
  double width() const { return empty() ? 0.0 : x1 - x0; }
  double height() const { return empty() ? 0.0 : y1 - y0; }
  // True when the boxes share more than a band `margin` wide.
  bool meets(const draw_box& o, double margin = 0.0) const {
    return !empty() && !o.empty() && x0 < o.x1 + margin && o.x0 < x1 + margin &&
           y0 < o.y1 + margin && o.y0 < y1 + margin;
  }
  bool contains(draw_point p) const { return p.x >= x0 && p.x <= x1 && p.y >= y0 && p.y <= y1; }
};

// A line of text whose baseline's middle is `at` (the picture writes texts
// with text-anchor middle), or whose baseline starts at `at`.
draw_box draw_text_box(draw_point at, double width, double font_size, bool middle = true);

// The transition's label as drawn at t.label; empty without a label.
draw_box draw_label_box(const draw_transition& t);
double draw_label_width(const draw_transition& t);

// Where a state's name is written (baseline middle), inside the state when
// it fits, else under it.
bool draw_name_inside(const draw_state& s);
draw_point draw_name_position(const draw_state& s);
// A state's entry actions as the picture writes them under it, as the
// synchronous charts do ("entry / emit red"); empty when it has none. A long
// list is cut (the state's tooltip holds it whole).
std::string draw_entry_text(const draw_state& s);
// Where that line is written (baseline middle): where the layout put it
// (draw_finish_layout), else under the shape, and under the name when the
// name is written under the shape too.
draw_point draw_entry_position(const draw_state& s);
// What a state covers: its shape, its name, its entry actions, and for a run
// state the "runs path/file" line above it.
draw_box draw_state_extent(const draw_state& s);
// The box of the state's shape alone.
draw_box draw_shape_box(const draw_state& s);
// True when the box covers part of the state's shape (a circle, or the
// square frame of a run state), within `margin`.
bool draw_box_meets_shape(const draw_box& b, const draw_state& s, double margin = 0.0);

// A frame's title: its place and its box.
draw_point draw_cluster_title_position(const draw_cluster& c);
draw_box draw_cluster_title_box(const draw_cluster& c, const std::string& title);
std::string draw_cluster_title(const draw_cluster& c);

// The point at parameter u (0..1) of the cubic Bézier piece q[0..3].
inline draw_point draw_bezier_point(const draw_point* q, double u) {
  const double v = 1 - u;
  const double a = v * v * v, b = 3 * v * v * u, c = 3 * v * u * u, d = u * u * u;
  return {a * q[0].x + b * q[1].x + c * q[2].x + d * q[3].x, a * q[0].y + b * q[1].y + c * q[2].y + d * q[3].y};
}

// The transition's path as a polyline (Bézier pieces flattened).
void draw_path_polyline(const draw_transition& t, std::vector<draw_point>& out);

double draw_distance(draw_point a, draw_point b);
// Distance from p to the segment [a, b].
double draw_segment_distance(draw_point p, draw_point a, draw_point b);
// Distance from a box to a polyline (0 when they meet).
double draw_box_polyline_distance(const draw_box& b, const std::vector<draw_point>& line);
// True when the segment [a, b] crosses or touches the box.
bool draw_segment_meets_box(draw_point a, draw_point b, const draw_box& box);
