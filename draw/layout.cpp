#include "draw/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace {



double state_radius(const draw_state& s) {
  // A diameter comes from the module name's length; keep absurd ones drawable.
  return kDrawBaseRadius * std::clamp(s.diameter, 0.25, 50.0);
}

double length(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

// The point where the ray from the state's centre towards `toward` leaves its
// shape: a circle, or the square frame of a run state.
draw_point border(const draw_state& s, draw_point toward, draw_point fallback_direction) {
  double dx = toward.x - s.centre.x;
  double dy = toward.y - s.centre.y;
  double len = length(dx, dy);
  if (len < 1e-9) {
    dx = fallback_direction.x;
    dy = fallback_direction.y;
    len = length(dx, dy);
  }
  dx /= len;
  dy /= len;
  double t = s.radius;
  if (s.is_run) t = s.radius / std::max(std::fabs(dx), std::fabs(dy));
  return {s.centre.x + dx * t, s.centre.y + dy * t};
}

bool inside(const draw_state& s, draw_point p) {
  const double dx = p.x - s.centre.x;
  const double dy = p.y - s.centre.y;
  if (s.is_run) return std::fabs(dx) <= s.radius && std::fabs(dy) <= s.radius;
  return dx * dx + dy * dy <= s.radius * s.radius;
}

draw_point direction_to(draw_point from, draw_point to, draw_point fallback) {
  const double dx = to.x - from.x;
  const double dy = to.y - from.y;
  const double len = length(dx, dy);
  if (len < 1e-9) return fallback;
  return {dx / len, dy / len};
}

// A loop on state s, drawn on the side that its drawing points or its label
// lean to (above the state when they say nothing).
void loop_path(const draw_state& s, draw_transition& t) {
  draw_point lean{0.0, 0.0};
  int n = 0;
  for (const draw_point& p : t.points) {
    if (inside(s, p)) continue;
    lean.x += p.x;
    lean.y += p.y;
    ++n;
  }
  draw_point dir{0.0, -1.0};
  if (n > 0) {
    dir = direction_to(s.centre, {lean.x / n, lean.y / n}, dir);
  } else if (!inside(s, t.file_label)) {
    dir = direction_to(s.centre, t.file_label, dir);
  }
  const double angle = std::atan2(dir.y, dir.x);
  auto at = [&](double a, double dist) {
    return draw_point{s.centre.x + std::cos(a) * dist, s.centre.y + std::sin(a) * dist};
  };
  const double spread = 0.45;
  const draw_point p0 = border(s, at(angle - spread, 2 * s.radius), dir);
  const draw_point p3 = border(s, at(angle + spread, 2 * s.radius), dir);
  t.path = {p0, at(angle - 0.75, s.radius * 2.6 + 12), at(angle + 0.75, s.radius * 2.6 + 12), p3};
  t.curved = true;
  const double apex = s.radius * 2.2 + 14;
  if (!inside(s, t.file_label) && length(t.file_label.x - s.centre.x, t.file_label.y - s.centre.y) < 8 * s.radius + 200) {
    t.label = t.file_label;
  } else {
    t.label = at(angle, apex);
  }
}

// The tail of an arrow that comes from nowhere (an initial transition, or a
// source that names no state): from its first drawing point, or from the
// side of its label, or from the upper left.
draw_point tail_point(const draw_state& s, const draw_transition& t) {
  for (const draw_point& p : t.points)
    if (!inside(s, p)) return p;
  draw_point dir = direction_to(s.centre, t.file_label, {-0.7071, -0.7071});
  if (inside(s, t.file_label)) dir = {-0.7071, -0.7071};
  const draw_point b = border(s, {s.centre.x + dir.x, s.centre.y + dir.y}, dir);
  return {b.x + dir.x * 28, b.y + dir.y * 28};
}

// The end of an arrow that goes nowhere (a target that names no state).
draw_point loose_end(const draw_state& s, const draw_transition& t) {
  for (auto it = t.points.rbegin(); it != t.points.rend(); ++it)
    if (!inside(s, *it)) return *it;
  draw_point dir{1.0, 0.0};
  if (!inside(s, t.file_label)) dir = direction_to(s.centre, t.file_label, dir);
  const draw_point b = border(s, {s.centre.x + dir.x, s.centre.y + dir.y}, dir);
  return {b.x + dir.x * 36, b.y + dir.y * 36};
}

// The path of every transition from the states' places and the file's
// drawing points; `keep_points[j]` false drops transition j's drawing points
// (they belong to another place than where its states now stand).
void route_transitions(draw_scene& scene, const std::vector<char>* keep_points) {
  const int n = static_cast<int>(scene.states.size());
  auto state_at = [&](int i) -> const draw_state* {
    return i >= 0 && i < n ? &scene.states[static_cast<std::size_t>(i)] : nullptr;
  };
  for (draw_transition& t : scene.transitions) {
    const draw_state* src = state_at(t.source);
    const draw_state* dst = state_at(t.target);
    t.path.clear();
    t.curved = false;
    t.label = t.file_label;
    std::vector<draw_point> pts;
    if (!keep_points || (*keep_points)[static_cast<std::size_t>(t.index)]) {
      for (const draw_point& p : t.points) {
        if ((src && inside(*src, p)) || (dst && inside(*dst, p))) continue;
        pts.push_back(p);
      }
    }
    if (src && dst && src == dst) {
      loop_path(*src, t);
      continue;
    }
    if (src && dst) {
      const draw_point first = pts.empty() ? dst->centre : pts.front();
      const draw_point last = pts.empty() ? src->centre : pts.back();
      const draw_point away = direction_to(src->centre, dst->centre, {1.0, 0.0});
      t.path.push_back(border(*src, first, away));
      t.path.insert(t.path.end(), pts.begin(), pts.end());
      t.path.push_back(border(*dst, last, {-away.x, -away.y}));
    } else if (dst) {
      const draw_point tail = tail_point(*dst, t);
      t.path.push_back(tail);
      for (const draw_point& p : pts)
        if (p.x != tail.x || p.y != tail.y) t.path.push_back(p);
      t.path.push_back(border(*dst, t.path.back(), {-1.0, 0.0}));
    } else if (src) {
      const draw_point end = loose_end(*src, t);
      const draw_point first = pts.empty() ? end : pts.front();
      t.path.push_back(border(*src, first, {1.0, 0.0}));
      for (const draw_point& p : pts)
        if (p.x != end.x || p.y != end.y) t.path.push_back(p);
      t.path.push_back(end);
    } else {
      // Neither end is a state: a short stroke beside its label.
      t.path = {{t.file_label.x - 30, t.file_label.y + 8}, {t.file_label.x + 10, t.file_label.y + 8}};
    }
    if (keep_points && !(*keep_points)[static_cast<std::size_t>(t.index)] && t.path.size() >= 2) {
      const draw_point a = t.path.front();
      const draw_point b = t.path.back();
      t.label = {(a.x + b.x) / 2, (a.y + b.y) / 2 - 6};
    }
  }
}

struct box {
  double x0 = std::numeric_limits<double>::infinity();
  double y0 = std::numeric_limits<double>::infinity();
  double x1 = -std::numeric_limits<double>::infinity();
  double y1 = -std::numeric_limits<double>::infinity();
  bool empty() const { return x0 > x1; }
  void add(double x, double y) {
    x0 = std::min(x0, x);
    y0 = std::min(y0, y);
    x1 = std::max(x1, x);
    y1 = std::max(y1, y);
  }
  void add(const box& b) {
    if (b.empty()) return;
    add(b.x0, b.y0);
    add(b.x1, b.y1);
  }
  double width() const { return empty() ? 0.0 : x1 - x0; }
  double height() const { return empty() ? 0.0 : y1 - y0; }
};

// The space a state takes, its name included.
box state_box(const draw_state& s, draw_point centre) {
  box b;
  const double half_text = draw_text_width(s.label, 11) / 2;
  const double half = std::max(s.radius, half_text);
  b.add(centre.x - half, centre.y - s.radius - (s.is_run ? 18 : 0));
  b.add(centre.x + half, centre.y + s.radius + (half_text * 2 > 2 * s.radius - 6 ? 16 : 0));
  return b;
}

// Frames around the groups of expansions, each around its states and the
// frames inside it.
void frame_clusters(draw_scene& scene) {
  std::vector<box> boxes(scene.clusters.size());
  for (const draw_state& s : scene.states)
    if (s.cluster >= 0) boxes[static_cast<std::size_t>(s.cluster)].add(state_box(s, s.centre));
  std::vector<int> order(scene.clusters.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return scene.clusters[static_cast<std::size_t>(a)].depth > scene.clusters[static_cast<std::size_t>(b)].depth;
  });
  for (int i : order) {
    draw_cluster& c = scene.clusters[static_cast<std::size_t>(i)];
    box& b = boxes[static_cast<std::size_t>(i)];
    c.placed = !b.empty();
    if (!c.placed) continue;
    c.low = {b.x0 - 12, b.y0 - 26};
    c.high = {b.x1 + 12, b.y1 + 10};
    if (c.parent >= 0) {
      box& pb = boxes[static_cast<std::size_t>(c.parent)];
      pb.add(c.low.x, c.low.y);
      pb.add(c.high.x, c.high.y);
    }
  }
}

void set_radii(draw_scene& scene) {
  for (draw_state& s : scene.states) s.radius = state_radius(s);
}

}  // namespace

double draw_text_width(const std::string& text, double font_size) {
  std::size_t chars = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++chars;
  return static_cast<double>(chars) * font_size * 0.6;
}

bool draw_states_overlap(const draw_scene& scene) {
  if (scene.states.size() < 2) return false;
  double max_r = 0.0;
  for (const draw_state& s : scene.states) max_r = std::max(max_r, state_radius(s));
  const double cell = 2 * max_r;
  struct key_hash {
    std::size_t operator()(const std::pair<long long, long long>& k) const {
      return std::hash<long long>()(k.first * 1000003LL) ^ std::hash<long long>()(k.second);
    }
  };
  std::unordered_map<std::pair<long long, long long>, std::vector<int>, key_hash> grid;
  grid.reserve(scene.states.size());
  auto cell_of = [&](double v) {
    return static_cast<long long>(std::floor(std::clamp(v / cell, -1e15, 1e15)));
  };
  for (const draw_state& s : scene.states) {
    const long long cx = cell_of(s.file_position.x);
    const long long cy = cell_of(s.file_position.y);
    const double r = state_radius(s);
    for (long long dx = -1; dx <= 1; ++dx) {
      for (long long dy = -1; dy <= 1; ++dy) {
        auto it = grid.find({cx + dx, cy + dy});
        if (it == grid.end()) continue;
        for (int other : it->second) {
          const draw_state& o = scene.states[static_cast<std::size_t>(other)];
          const double d = length(o.file_position.x - s.file_position.x,
                                  o.file_position.y - s.file_position.y);
          if (d < r + state_radius(o)) return true;
        }
      }
    }
    grid[{cx, cy}].push_back(s.index);
  }
  return false;
}

void draw_layout_positions(draw_scene& scene) {
  set_radii(scene);
  for (draw_state& s : scene.states) s.centre = s.file_position;
  route_transitions(scene, nullptr);
  frame_clusters(scene);
  scene.layout_used = "positions";
}

void draw_layout_spread(draw_scene& scene) {
  set_radii(scene);
  const std::size_t g = scene.clusters.size();
  // The states that stand directly in each group (index g: the top file's own).
  std::vector<box> direct(g + 1);
  for (const draw_state& s : scene.states) {
    const std::size_t k = s.cluster >= 0 ? static_cast<std::size_t>(s.cluster) : g;
    direct[k].add(state_box(s, s.file_position));
  }
  std::vector<std::vector<int>> children(g + 1);
  for (std::size_t i = 0; i < g; ++i) {
    const int p = scene.clusters[i].parent;
    children[p >= 0 ? static_cast<std::size_t>(p) : g].push_back(static_cast<int>(i));
  }
  // Sizes, innermost groups first; children are tiled in rows below the
  // group's own states.
  constexpr double pad = 16, header = 22, gap = 30;
  std::vector<double> w(g + 1, 0.0), h(g + 1, 0.0);
  std::vector<draw_point> child_at(g + 1);  // child's top-left, relative to its parent's
  std::vector<double> area_y(g + 1, 0.0);
  std::vector<std::size_t> order;
  order.reserve(g + 1);
  {
    // Post-order without recursion: groups nest as deep as the hierarchy.
    std::vector<std::pair<std::size_t, bool>> stack{{g, false}};
    while (!stack.empty()) {
      auto [k, expanded] = stack.back();
      stack.pop_back();
      if (expanded) {
        order.push_back(k);
        continue;
      }
      stack.push_back({k, true});
      for (int c : children[k]) stack.push_back({static_cast<std::size_t>(c), false});
    }
  }
  for (std::size_t k : order) {
    const std::size_t count = children[k].size();
    double cell_w = 0, cell_h = 0;
    for (int c : children[k]) {
      cell_w = std::max(cell_w, w[static_cast<std::size_t>(c)]);
      cell_h = std::max(cell_h, h[static_cast<std::size_t>(c)]);
    }
    const std::size_t columns =
        count == 0 ? 0 : static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(count))));
    const double top = (k == g ? 0.0 : header) + direct[k].height() + (direct[k].empty() ? 0.0 : gap);
    area_y[k] = top;
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t c = static_cast<std::size_t>(children[k][i]);
      child_at[c] = {pad + static_cast<double>(i % columns) * (cell_w + gap),
                     top + static_cast<double>(i / columns) * (cell_h + gap)};
    }
    const std::size_t rows = columns == 0 ? 0 : (count + columns - 1) / columns;
    const double area_w = columns == 0 ? 0.0 : static_cast<double>(columns) * (cell_w + gap) - gap;
    const double area_h = rows == 0 ? 0.0 : static_cast<double>(rows) * (cell_h + gap) - gap;
    w[k] = 2 * pad + std::max(direct[k].width(), area_w);
    h[k] = top + area_h + pad;
  }
  // Places, outermost first. The top file's states keep their own positions.
  std::vector<draw_point> origin(g + 1);  // absolute top-left of each group
  const box& top_direct = direct[g];
  origin[g] = top_direct.empty() ? draw_point{0, 0} : draw_point{top_direct.x0 - pad, top_direct.y0};
  std::vector<draw_point> shift(g + 1);
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    const std::size_t k = *it;
    if (k != g) {
      const int p = scene.clusters[k].parent;
      const std::size_t pk = p >= 0 ? static_cast<std::size_t>(p) : g;
      origin[k] = {origin[pk].x + child_at[k].x, origin[pk].y + child_at[k].y};
      const double top = header;
      shift[k] = direct[k].empty() ? draw_point{0, 0}
                                   : draw_point{origin[k].x + pad - direct[k].x0, origin[k].y + top - direct[k].y0};
    }
  }
  auto group_of = [&](int state) -> std::size_t {
    const int c = scene.states[static_cast<std::size_t>(state)].cluster;
    return c >= 0 ? static_cast<std::size_t>(c) : g;
  };
  for (draw_state& s : scene.states) {
    const draw_point d = shift[group_of(s.index)];
    s.centre = {s.file_position.x + d.x, s.file_position.y + d.y};
  }
  // A transition's drawing belongs to the file it was drawn in: it moves with
  // its states when both stand in one group; across groups it goes straight.
  const int n = static_cast<int>(scene.states.size());
  std::vector<char> keep(scene.transitions.size(), 1);
  std::vector<draw_point> saved_points;
  std::vector<draw_transition*> moved;
  for (draw_transition& t : scene.transitions) {
    const bool src = t.source >= 0 && t.source < n;
    const bool dst = t.target >= 0 && t.target < n;
    std::size_t k = g;
    if (src && dst && group_of(t.source) != group_of(t.target)) {
      keep[static_cast<std::size_t>(t.index)] = 0;
      t.across = true;
      continue;
    }
    if (src) k = group_of(t.source);
    else if (dst) k = group_of(t.target);
    const draw_point d = shift[k];
    if (d.x == 0 && d.y == 0) continue;
    for (draw_point& p : t.points) p = {p.x + d.x, p.y + d.y};
    t.file_label = {t.file_label.x + d.x, t.file_label.y + d.y};
    moved.push_back(&t);
  }
  route_transitions(scene, &keep);
  // The scene keeps the file's own drawing points and condition positions.
  for (draw_transition* t : moved) {
    const std::size_t k = t->source >= 0 && t->source < n ? group_of(t->source) : group_of(t->target);
    const draw_point d = shift[k];
    for (draw_point& p : t->points) p = {p.x - d.x, p.y - d.y};
    t->file_label = {t->file_label.x - d.x, t->file_label.y - d.y};
  }
  frame_clusters(scene);
  scene.layout_used = "spread";
}

// Graphviz's part lives in graphviz_layout.cpp; it shares the framing.
void draw_frame_clusters_after_auto(draw_scene& scene) { frame_clusters(scene); }
