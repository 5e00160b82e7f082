/*
 * Computes the boxes that texts and state shapes cover and the distances between points, segments,
 * boxes and paths, in pixels with y growing downwards. A text's width comes from draw_text_width,
 * its height from the font size times kDrawTextAscent above the baseline and kDrawTextDescent
 * below. A curved path is read as cubic Bézier pieces sharing their ends and is flattened for the
 * distance tests.
 */
#include "layout/geometry.h"

#include <cmath>

#include "layout/text_width.h"

draw_box draw_text_box(draw_point at, double width, double font_size, bool middle) {
  draw_box b;
  // With middle the text is centred on at.x: width 40 at x = 100 spans 80..120.
  const double left = middle ? at.x - width / 2 : at.x;
  b.add(left, at.y - kDrawTextAscent * font_size);
  b.add(left + width, at.y + kDrawTextDescent * font_size);
  return b;
}

double draw_label_width(const draw_transition& t) {
  return draw_text_width(t.label_text(), kDrawLabelFont);
}

draw_box draw_label_box(const draw_transition& t) {
  // Neither condition nor actions: no label, and the empty box meets nothing and adds nothing to
  // another box.
  if (t.condition.empty() && t.actions.empty()) return {};
  return draw_text_box(t.label, draw_label_width(t), kDrawLabelFont);
}

bool draw_name_inside(const draw_state& s) {
  // The name fits when it leaves 3 px on each side of the diameter: radius 20 allows 34 px.
  return draw_text_width(s.label, kDrawLabelFont) <= 2 * s.radius - 6;
}

draw_point draw_name_position(const draw_state& s) {
  // Inside, the baseline lies 4 px below the centre; outside, 14 px below the circle's bottom.
  if (draw_name_inside(s)) return {s.centre.x, s.centre.y + 4};
  return {s.centre.x, s.centre.y + s.radius + 14};
}

draw_box draw_shape_box(const draw_state& s) {
  draw_box b;
  b.add(s.centre.x - s.radius, s.centre.y - s.radius);
  b.add(s.centre.x + s.radius, s.centre.y + s.radius);
  return b;
}

std::string draw_entry_text(const draw_state& s) {
  if (s.actions.empty()) return std::string();
  // Actions outside the table have no text to show: the state's tooltip and
  // the listing say which they are; the line would only crowd the picture.
  if (s.actions.find("?action ") != std::string::npos) return std::string();
  constexpr std::size_t kMost = 48;  // bytes of the action list shown
  std::string r = "entry / ";
  if (s.actions.size() <= kMost) return r + s.actions;
  // Cut at 48 bytes, then back past UTF-8 continuation bytes (10xxxxxx) to a character's start and
  // past trailing spaces and commas before the "...".
  std::size_t cut = kMost;
  while (cut > 0 && (static_cast<unsigned char>(s.actions[cut]) & 0xC0) == 0x80) --cut;  // whole characters
  while (cut > 0 && (s.actions[cut - 1] == ' ' || s.actions[cut - 1] == ',')) --cut;
  return r + s.actions.substr(0, cut) + "...";
}

draw_point draw_entry_position(const draw_state& s) {
  if (s.entry_placed) return s.entry;
  const double below = s.centre.y + s.radius + 13;
  // 13 px below the circle, and 14 px lower when the name is written under it too.
  return {s.centre.x, draw_name_inside(s) ? below : below + 14};
}

draw_box draw_state_extent(const draw_state& s) {
  draw_box b = draw_shape_box(s);
  b.add(draw_text_box(draw_name_position(s), draw_text_width(s.label, kDrawLabelFont), kDrawLabelFont));
  if (!s.actions.empty()) {
    const std::string entry = draw_entry_text(s);
    b.add(draw_text_box(draw_entry_position(s), draw_text_width(entry, kDrawSmallFont), kDrawSmallFont));
  }
  if (s.is_run) {
    b.add(draw_text_box({s.centre.x, s.centre.y - s.radius - 6},
                        draw_text_width("runs " + s.runs, kDrawSmallFont), kDrawSmallFont));
  }
  return b;
}

bool draw_box_meets_shape(const draw_box& b, const draw_state& s, double margin) {
  if (b.empty()) return false;
  // A run state's shape is its square frame, so the box test suffices.
  if (s.is_run) return b.meets(draw_shape_box(s), margin);
  // The point of the box nearest the centre lies within the circle.
  const double nx = std::clamp(s.centre.x, b.x0, b.x1);
  const double ny = std::clamp(s.centre.y, b.y0, b.y1);
  return draw_distance({nx, ny}, s.centre) < s.radius + margin;
}

std::string draw_cluster_title(const draw_cluster& c) {
  return (c.module.empty() ? std::string("expansion") : c.module) + " #" + std::to_string(c.expansion);
}

draw_point draw_cluster_title_position(const draw_cluster& c) { return {c.low.x + 8, c.low.y + 14}; }

draw_box draw_cluster_title_box(const draw_cluster& c, const std::string& title) {
  return draw_text_box(draw_cluster_title_position(c), draw_text_width(title, kDrawSmallFont),
                       kDrawSmallFont, false);
}

void draw_path_polyline(const draw_transition& t, std::vector<draw_point>& out) {
  out.clear();
  if (t.path.empty()) return;
  if (!t.curved || t.path.size() < 4) {
    out = t.path;
    return;
  }
  out.push_back(t.path[0]);
  // Each piece takes four points from k, its last shared with the next piece; points left after
  // the last whole piece are not flattened.
  for (std::size_t k = 0; k + 3 < t.path.size(); k += 3) {
    const draw_point* q = &t.path[k];
    // Enough pieces that the polyline stays within a pixel or so of the curve.
    const double span = draw_distance(q[0], q[1]) + draw_distance(q[1], q[2]) + draw_distance(q[2], q[3]);
    // The control polygon is never shorter than the curve; 300 px of it gives 25 segments, and any
    // span stays within 4..48.
    const int pieces = std::clamp(static_cast<int>(span / 12), 4, 48);
    for (int i = 1; i <= pieces; ++i) out.push_back(draw_bezier_point(q, static_cast<double>(i) / pieces));
  }
}

double draw_distance(draw_point a, draw_point b) { return std::hypot(a.x - b.x, a.y - b.y); }

double draw_segment_distance(draw_point p, draw_point a, draw_point b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len2 = dx * dx + dy * dy;
  // u, the projection of p as a fraction of the segment, is clamped onto it; a zero-length segment
  // measures to a.
  double u = len2 > 0 ? ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2 : 0.0;
  u = std::clamp(u, 0.0, 1.0);
  return draw_distance(p, {a.x + u * dx, a.y + u * dy});
}

bool draw_segment_meets_box(draw_point a, draw_point b, const draw_box& box) {
  if (box.empty()) return false;
  // Liang-Barsky clipping of the segment against the box.
  double t0 = 0.0, t1 = 1.0;
  const double dx = b.x - a.x, dy = b.y - a.y;
  // Per side, p < 0 raises the entry parameter and p > 0 lowers the exit; a side parallel to the
  // segment (p = 0) with q < 0 puts it outside, and t0 > t1 means it leaves before entering. A
  // touch, t0 == t1, counts.
  const double p[4] = {-dx, dx, -dy, dy};
  const double q[4] = {a.x - box.x0, box.x1 - a.x, a.y - box.y0, box.y1 - a.y};
  for (int i = 0; i < 4; ++i) {
    if (p[i] == 0.0) {
      if (q[i] < 0) return false;
      continue;
    }
    const double r = q[i] / p[i];
    if (p[i] < 0) {
      t0 = std::max(t0, r);
    } else {
      t1 = std::min(t1, r);
    }
    if (t0 > t1) return false;
  }
  return true;
}

double draw_box_polyline_distance(const draw_box& b, const std::vector<draw_point>& line) {
  if (b.empty() || line.empty()) return std::numeric_limits<double>::infinity();
  double best = std::numeric_limits<double>::infinity();
  const draw_point corners[4] = {{b.x0, b.y0}, {b.x1, b.y0}, {b.x1, b.y1}, {b.x0, b.y1}};
  for (std::size_t k = 0; k < line.size(); ++k) {
    const draw_point a = line[k];
    // Each point is paired with the next, and the last with itself, so a line of one point is
    // measured as a point.
    const draw_point c = k + 1 < line.size() ? line[k + 1] : a;
    if (draw_segment_meets_box(a, c, b)) return 0.0;
    // Apart, the nearest points are a corner of the box or an end of the segment.
    for (const draw_point& corner : corners) best = std::min(best, draw_segment_distance(corner, a, c));
    for (const draw_point& e : {a, c}) {
      const double nx = std::clamp(e.x, b.x0, b.x1), ny = std::clamp(e.y, b.y0, b.y1);
      best = std::min(best, draw_distance(e, {nx, ny}));
    }
  }
  return best;
}
