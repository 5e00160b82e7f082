#include "layout/layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <unordered_map>

#include "layout/geometry.h"
#include "layout/labels.h"
#include "layout/regions.h"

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
// lean to; when they say nothing, on the side where the fewest other arrows
// meet the state (`busy`: where they do), above it if that is free.
void loop_path(const draw_state& s, draw_transition& t, std::vector<draw_point>& busy) {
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
  } else {
    // Up, right, down, left, then the diagonals; a run state's top holds
    // what it runs.
    static const draw_point sides[] = {{0, -1},       {1, 0},       {0, 1},        {-1, 0},
                                       {0.71, -0.71}, {0.71, 0.71}, {-0.71, 0.71}, {-0.71, -0.71}};
    double best = 1e9;
    for (std::size_t k = 0; k < 8; ++k) {
      const bool up = sides[k].y < -0.5;
      double cost = 0.01 * static_cast<double>(k) + (s.is_run && up ? 2.0 : 0.0);
      for (const draw_point& p : busy) {
        const draw_point d = direction_to(s.centre, p, {0, 0});
        if (d.x * sides[k].x + d.y * sides[k].y > 0.8) cost += 1.0;  // within 37 degrees
      }
      if (cost < best) {
        best = cost;
        dir = sides[k];
      }
    }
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
  busy.push_back(p0);
  busy.push_back(p3);
  const double apex = s.radius * 2.2 + 14;
  if (!inside(s, t.file_label) && length(t.file_label.x - s.centre.x, t.file_label.y - s.centre.y) < 8 * s.radius + 200) {
    t.label = t.file_label;
  } else {
    t.label = at(angle, apex);
  }
}

// The direction an arrow that comes from nowhere (an initial transition, or
// a source that names no state) arrives from: its first drawing point, or
// the side of its label, or the upper left. The arrow itself is short.
draw_point tail_direction(const draw_state& s, const draw_transition& t) {
  for (const draw_point& p : t.points)
    if (!inside(s, p)) return direction_to(s.centre, p, {-0.7071, -0.7071});
  if (!inside(s, t.file_label)) return direction_to(s.centre, t.file_label, {-0.7071, -0.7071});
  return {-0.7071, -0.7071};
}

draw_point tail_point(const draw_state& s, draw_point dir) {
  const draw_point b = border(s, {s.centre.x + dir.x, s.centre.y + dir.y}, dir);
  return {b.x + dir.x * kDrawInitialArrow, b.y + dir.y * kDrawInitialArrow};
}

// The end of an arrow that goes nowhere (a target that names no state):
// short, towards its last drawing point or its label.
draw_point loose_end(const draw_state& s, const draw_transition& t) {
  draw_point dir{1.0, 0.0};
  bool found = false;
  for (auto it = t.points.rbegin(); it != t.points.rend() && !found; ++it) {
    if (inside(s, *it)) continue;
    dir = direction_to(s.centre, *it, dir);
    found = true;
  }
  if (!found && !inside(s, t.file_label)) dir = direction_to(s.centre, t.file_label, dir);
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
  // Loops last: they go where the other arrows leave room.
  std::vector<std::vector<draw_point>> busy(scene.states.size());
  std::vector<draw_transition*> loops;
  for (draw_transition& t : scene.transitions) {
    const draw_state* src = state_at(t.source);
    const draw_state* dst = state_at(t.target);
    t.path.clear();
    t.curved = false;
    t.label = t.file_label;
    t.label_given = true;
    std::vector<draw_point> pts;
    if (!keep_points || (*keep_points)[static_cast<std::size_t>(t.index)]) {
      for (const draw_point& p : t.points) {
        if ((src && inside(*src, p)) || (dst && inside(*dst, p))) continue;
        pts.push_back(p);
      }
    }
    if (src && dst && src == dst) {
      loops.push_back(&t);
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
      const draw_point dir = tail_direction(*dst, t);
      t.path = {tail_point(*dst, dir), border(*dst, {dst->centre.x + dir.x, dst->centre.y + dir.y}, dir)};
    } else if (src) {
      const draw_point end = loose_end(*src, t);
      t.path = {border(*src, end, {1.0, 0.0}), end};
    } else {
      // Neither end is a state: a short stroke beside its label.
      t.path = {{t.file_label.x - 30, t.file_label.y + 8}, {t.file_label.x + 10, t.file_label.y + 8}};
    }
    // Drawn elsewhere than in its file: its label goes on the arrow.
    if (keep_points && !(*keep_points)[static_cast<std::size_t>(t.index)]) t.label_given = false;
    if (t.path.size() >= 2) {
      if (src) busy[static_cast<std::size_t>(t.source)].push_back(t.path[1]);
      if (dst) busy[static_cast<std::size_t>(t.target)].push_back(t.path[t.path.size() - 2]);
    }
  }
  for (draw_transition* t : loops) {
    const std::size_t s = static_cast<std::size_t>(t->source);
    loop_path(scene.states[s], *t, busy[s]);
  }
}

using box = draw_box;

// The space a state takes, its name included.
box state_box(const draw_state& s, draw_point centre) {
  draw_state at = s;
  at.centre = centre;
  return draw_state_extent(at);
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


// Arrows between the same two states drawn on the same line (copies of one
// transition, or one each way) are bent apart, side by side, so that each
// can be seen and carry its label.
void bend_coinciding(draw_scene& scene) {
  const int n = static_cast<int>(scene.states.size());
  std::map<std::string, std::vector<std::size_t>> lines;
  std::vector<draw_point> line;
  for (std::size_t j = 0; j < scene.transitions.size(); ++j) {
    const draw_transition& t = scene.transitions[j];
    if (t.source < 0 || t.target < 0 || t.source >= n || t.target >= n || t.source == t.target) continue;
    draw_path_polyline(t, line);
    if (t.source > t.target) std::reverse(line.begin(), line.end());
    std::string key = std::to_string(std::min(t.source, t.target)) + ":";
    for (const draw_point& p : line)
      key += std::to_string(std::lround(p.x)) + "," + std::to_string(std::lround(p.y)) + ";";
    lines[key].push_back(j);
  }
  constexpr double kApart = 24.0;
  for (const auto& [key, group] : lines) {
    if (group.size() < 2) continue;
    for (std::size_t i = 0; i < group.size(); ++i) {
      draw_transition& t = scene.transitions[group[i]];
      // Sides are taken from the lower state to the higher, whichever way
      // the arrow goes, so that arrows both ways get different sides.
      const bool forward = t.source < t.target;
      const draw_state& a = scene.states[static_cast<std::size_t>(forward ? t.source : t.target)];
      const draw_state& b = scene.states[static_cast<std::size_t>(forward ? t.target : t.source)];
      const draw_point d = direction_to(a.centre, b.centre, {1.0, 0.0});
      const draw_point normal{-d.y, d.x};
      const double offset = (static_cast<double>(i) - static_cast<double>(group.size() - 1) / 2) * kApart;
      const double lift = offset * 4.0 / 3.0;  // the curve's middle then lies `offset` away
      const draw_point c1{a.centre.x + (b.centre.x - a.centre.x) / 3 + normal.x * lift,
                          a.centre.y + (b.centre.y - a.centre.y) / 3 + normal.y * lift};
      const draw_point c2{a.centre.x + 2 * (b.centre.x - a.centre.x) / 3 + normal.x * lift,
                          a.centre.y + 2 * (b.centre.y - a.centre.y) / 3 + normal.y * lift};
      std::vector<draw_point> path{border(a, c1, d), c1, c2, border(b, c2, {-d.x, -d.y})};
      if (!forward) std::reverse(path.begin(), path.end());
      t.path = std::move(path);
      t.curved = true;
      t.label_given = false;
    }
  }
}

// Initial arrows (and arrows from a source that is no state) are short and
// point into their state; arrows to a target that is no state are short
// too. Each stands on the side its layout chose, or the nearest side where
// it crosses no other state and no other arrow's end.
void place_initial_arrows(draw_scene& scene) {
  const int n = static_cast<int>(scene.states.size());
  std::vector<draw_box> shapes;
  shapes.reserve(scene.states.size());
  for (const draw_state& s : scene.states) shapes.push_back(draw_state_extent(s));
  // A small grid of the states' extents, for big pictures.
  const double cell = 128.0;
  std::unordered_map<long long, std::vector<int>> grid;
  // Cells are counted in integers: far from the origin, adding a cell's
  // width to a coordinate may not change it.
  auto cell_of = [&](double v) {
    return std::isfinite(v) ? static_cast<long long>(std::floor(std::clamp(v / cell, -1e9, 1e9))) : 0LL;
  };
  auto key = [&](double x, double y) { return cell_of(x) * 2000003LL + cell_of(y); };
  for (const draw_state& s : scene.states) {
    const draw_box& b = shapes[static_cast<std::size_t>(s.index)];
    if (!(b.width() <= 4 * cell && b.height() <= 4 * cell)) continue;
    for (long long cx = cell_of(b.x0), cx1 = cell_of(b.x1); cx <= cx1; ++cx)
      for (long long cy = cell_of(b.y0), cy1 = cell_of(b.y1); cy <= cy1; ++cy)
        grid[cx * 2000003LL + cy].push_back(s.index);
  }
  auto free_of_states = [&](int own, draw_point a, draw_point b) {
    for (const draw_point& p : {a, b}) {
      auto it = grid.find(key(p.x, p.y));
      if (it == grid.end()) continue;
      for (int other : it->second) {
        if (other == own) continue;
        if (draw_segment_meets_box(a, b, shapes[static_cast<std::size_t>(other)])) return false;
      }
    }
    return true;
  };
  // Where the other arrows of each state meet it: an initial arrow stays clear of them.
  std::vector<std::vector<draw_point>> ends(scene.states.size());
  for (const draw_transition& t : scene.transitions) {
    if (t.path.size() < 2) continue;
    const bool source = t.source >= 0 && t.source < n, target = t.target >= 0 && t.target < n;
    if (source && target) {
      ends[static_cast<std::size_t>(t.source)].push_back(t.path.front());
      ends[static_cast<std::size_t>(t.target)].push_back(t.path.back());
    }
  }
  for (draw_transition& t : scene.transitions) {
    const bool from_nowhere = t.source < 0 || t.source >= n;
    const bool to_nowhere = t.target < 0 || t.target >= n;
    if (from_nowhere == to_nowhere) continue;  // two states, or none
    const draw_state& s = scene.states[static_cast<std::size_t>(from_nowhere ? t.target : t.source)];
    draw_point want = from_nowhere ? draw_point{-0.7071, -0.7071} : draw_point{1.0, 0.0};
    if (t.path.size() >= 2) want = direction_to(s.centre, from_nowhere ? t.path.front() : t.path.back(), want);
    const double length = from_nowhere ? kDrawInitialArrow : 36.0;
    const double base = std::atan2(want.y, want.x);
    bool placed = false;
    for (int step = 0; step < 16 && !placed; ++step) {
      // 0, +22.5, -22.5, +45, -45 ... degrees from the wanted side.
      const double turn = (step % 2 ? 1 : -1) * ((step + 1) / 2) * (3.14159265358979 / 8);
      const draw_point dir{std::cos(base + turn), std::sin(base + turn)};
      const draw_point head = border(s, {s.centre.x + dir.x, s.centre.y + dir.y}, dir);
      const draw_point tail{head.x + dir.x * length, head.y + dir.y * length};
      if (!free_of_states(s.index, head, tail)) continue;
      bool crowded = false;
      for (const draw_point& e : ends[static_cast<std::size_t>(s.index)])
        if (draw_distance(e, head) < 12) crowded = true;
      if (crowded && step < 15) continue;
      t.path = from_nowhere ? std::vector<draw_point>{tail, head} : std::vector<draw_point>{head, tail};
      t.curved = false;
      placed = true;
    }
    if (!placed) {
      const draw_point head = border(s, {s.centre.x + want.x, s.centre.y + want.y}, want);
      const draw_point tail{head.x + want.x * length, head.y + want.y * length};
      t.path = from_nowhere ? std::vector<draw_point>{tail, head} : std::vector<draw_point>{head, tail};
    }
    ends[static_cast<std::size_t>(s.index)].push_back(from_nowhere ? t.path.back() : t.path.front());
    if (!t.label_given || draw_distance(t.label, from_nowhere ? t.path.front() : t.path.back()) > 60)
      t.label_given = false;
  }
}

}  // namespace

std::string draw_too_many_states(int states) {
  return std::to_string(states) + " states are too many for the automatic layout (at most " +
         std::to_string(kDrawAutoLayoutLimit) + ")";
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
  bend_coinciding(scene);
  draw_finish_layout(scene);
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
  bend_coinciding(scene);
  draw_finish_layout(scene);
  scene.layout_used = "spread";
}

namespace {

// Where each state's entry actions are written: under it, above it (above
// its "runs" line), to its right or to its left; the first of these that
// none of its own arrows crosses, else the one they cross least. Only a
// state's own arrows are looked at: they are the ones that meet it.
void place_entries(draw_scene& scene) {
  const std::size_t n = scene.states.size();
  std::vector<std::vector<std::size_t>> incident;
  std::vector<draw_point> line;
  for (draw_state& s : scene.states) {
    s.entry_placed = false;
    if (s.actions.empty()) continue;
    if (incident.empty()) {
      incident.resize(n);
      for (std::size_t j = 0; j < scene.transitions.size(); ++j) {
        const draw_transition& t = scene.transitions[j];
        if (t.source >= 0 && static_cast<std::size_t>(t.source) < n) incident[static_cast<std::size_t>(t.source)].push_back(j);
        if (t.target >= 0 && static_cast<std::size_t>(t.target) < n && t.target != t.source)
          incident[static_cast<std::size_t>(t.target)].push_back(j);
      }
    }
    const double w = draw_text_width(draw_entry_text(s), kDrawSmallFont);
    const double x = s.centre.x, y = s.centre.y, r = s.radius;
    const draw_point candidates[] = {{x, y + r + (draw_name_inside(s) ? 13 : 27)},
                                     {x, y - r - (s.is_run ? 19 : 6)},
                                     {x + r + 6 + w / 2, y + 4},
                                     {x - r - 6 - w / 2, y + 4}};
    int best_crossings = -1;
    for (const draw_point& c : candidates) {
      const draw_box box = draw_text_box(c, w, kDrawSmallFont);
      int crossings = 0;
      for (std::size_t j : incident[static_cast<std::size_t>(s.index)]) {
        draw_path_polyline(scene.transitions[j], line);
        if (draw_box_polyline_distance(box, line) < 2) ++crossings;
      }
      if (best_crossings < 0 || crossings < best_crossings) {
        best_crossings = crossings;
        s.entry = c;
      }
      if (crossings == 0) break;
    }
    s.entry_placed = true;
  }
}

}  // namespace

void draw_finish_layout(draw_scene& scene) {
  place_initial_arrows(scene);
  place_entries(scene);
  frame_clusters(scene);
  draw_place_labels(scene);
}

namespace {

// The states and transitions; the regions, when there are any, afterwards.
std::vector<std::string> lay_out_states(draw_scene& scene, const draw_layout_request& request) {
  std::vector<std::string> notes;
  const int n = static_cast<int>(scene.states.size());
  const bool spreads = !scene.clusters.empty();
  auto without_auto = [&] {
    if (spreads && draw_states_overlap(scene)) {
      draw_layout_spread(scene);
    } else {
      draw_layout_positions(scene);
    }
  };
  const std::string fallback_words =
      std::string("drawn with its positions") + (spreads ? ", each expansion moved apart" : "");
  auto automatic = [&] {
    std::string error;
    if (draw_layout_auto(scene, &error, request.auto_seconds)) return;
    notes.push_back(scene.title + ": " + error + "; " + fallback_words);
    without_auto();
  };
  if (request.given) {
    switch (request.kind) {
      case draw_layout_kind::positions: draw_layout_positions(scene); break;
      case draw_layout_kind::spread: draw_layout_spread(scene); break;
      case draw_layout_kind::automatic:
        if (n > kDrawAutoLayoutLimit) {
          notes.push_back(scene.title + ": " + draw_too_many_states(n) + "; " + fallback_words);
          without_auto();
        } else {
          automatic();
        }
        break;
    }
    return notes;
  }
  if (n > kDrawAutoLayoutLimit) {
    // Too big to lay out anew: the copies at least are moved apart.
    if (spreads && draw_states_overlap(scene)) {
      notes.push_back(scene.title + ": states overlap in the file's drawing, and " + draw_too_many_states(n) +
                      "; each expansion moved apart");
      draw_layout_spread(scene);
    } else {
      draw_layout_positions(scene);
    }
    return notes;
  }
  draw_layout_positions(scene);
  const draw_readability r = draw_assess(scene);
  if (r.readable()) return notes;
  notes.push_back(scene.title + ": the file's drawing reads badly (" + r.summary() + "); laid out automatically");
  automatic();
  return notes;
}

}  // namespace

std::vector<std::string> draw_lay_out(draw_scene& scene, const draw_layout_request& request) {
  std::vector<std::string> notes = lay_out_states(scene, request);
  // The states keep their places for the formats that draw no regions (FIG,
  // the listing); the pictures show the regions.
  draw_layout_regions(scene);
  return notes;
}
