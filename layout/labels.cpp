#include "layout/labels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "layout/geometry.h"
#include "layout/text_width.h"

namespace {

// Boxes filed by the cells of a square grid, so that what stands near a
// place is found without looking at the whole picture. A box that spans very
// many cells (a big frame) is kept aside and looked at by every query.
class box_grid {
 public:
  explicit box_grid(double cell = 64.0) : cell_(cell) {}

  void add(const draw_box& b, int item) {
    if (b.empty()) return;
    const int index = static_cast<int>(boxes_.size());
    boxes_.push_back(b);
    items_.push_back(item);
    if (spans_too_many(b)) {
      big_.push_back(index);
      return;
    }
    for_cells(b, [&](long long key) { cells_[key].push_back(index); });
  }

  // Calls f(box, item) once for every box filed where `b` lies (and perhaps
  // a few more: the caller tests what it needs).
  template <class F>
  void near(const draw_box& b, F&& f) {
    if (b.empty()) return;
    ++stamp_;
    seen_.resize(boxes_.size(), 0);
    auto visit = [&](int index) {
      if (seen_[static_cast<std::size_t>(index)] == stamp_) return;
      seen_[static_cast<std::size_t>(index)] = stamp_;
      f(boxes_[static_cast<std::size_t>(index)], items_[static_cast<std::size_t>(index)]);
    };
    if (spans_too_many(b)) {
      for (std::size_t i = 0; i < boxes_.size(); ++i) visit(static_cast<int>(i));
      return;
    }
    for_cells(b, [&](long long key) {
      auto it = cells_.find(key);
      if (it == cells_.end()) return;
      for (int index : it->second) visit(index);
    });
    for (int index : big_) visit(index);
  }

 private:
  long long cell_of(double v) const {
    return static_cast<long long>(std::floor(std::clamp(v / cell_, -1e9, 1e9)));
  }
  bool spans_too_many(const draw_box& b) const {
    return (cell_of(b.x1) - cell_of(b.x0) + 1) * (cell_of(b.y1) - cell_of(b.y0) + 1) > 1024;
  }
  template <class F>
  void for_cells(const draw_box& b, F&& f) const {
    for (long long x = cell_of(b.x0); x <= cell_of(b.x1); ++x)
      for (long long y = cell_of(b.y0); y <= cell_of(b.y1); ++y) f(x * 2000003LL + y);
  }

  double cell_;
  std::vector<draw_box> boxes_;
  std::vector<int> items_;
  std::vector<int> big_;
  std::unordered_map<long long, std::vector<int>> cells_;
  std::vector<unsigned> seen_;
  unsigned stamp_ = 0;
};

bool has_label(const draw_transition& t) { return !t.condition.empty() || !t.actions.empty(); }

// The kind number written at the origin of a transition of an unknown kind.
draw_box kind_box(const draw_transition& t) {
  if (t.initial || t.path.empty() || zem_known_kind(t.kind)) return {};
  const draw_point p = t.path.front();
  return draw_text_box({p.x + 6, p.y - 5}, draw_text_width(std::to_string(zem_kind_code(t.kind)), 9), 9,
                       false);
}

// Items of the obstacle grid: states by index, other texts below zero.
constexpr int kText = -1;

// What a label must stay clear of: the states' shapes, their names and
// "runs" lines, the frames' titles, the kind numbers, and the labels placed.
class obstacles {
 public:
  explicit obstacles(const draw_scene& scene) : scene_(scene) {
    for (const draw_state& s : scene.states) {
      shapes_.add(draw_shape_box(s), s.index);
      texts_.add(draw_text_box(draw_name_position(s), draw_text_width(s.label, kDrawLabelFont), kDrawLabelFont),
                 kText);
      if (!s.actions.empty())
        texts_.add(draw_text_box(draw_entry_position(s), draw_text_width(draw_entry_text(s), kDrawSmallFont),
                                 kDrawSmallFont),
                   kText);
      if (s.is_run) {
        texts_.add(draw_text_box({s.centre.x, s.centre.y - s.radius - 6},
                                 draw_text_width("runs " + s.runs, kDrawSmallFont), kDrawSmallFont),
                   kText);
      }
    }
    for (const draw_cluster& c : scene.clusters)
      if (c.placed) texts_.add(draw_cluster_title_box(c, draw_cluster_title(c)), kText);
    for (const draw_transition& t : scene.transitions) texts_.add(kind_box(t), kText);
  }

  // True when b stands clear of everything; `overlap` is the area it covers otherwise.
  bool clear(const draw_box& b, double* overlap = nullptr) {
    double covered = 0.0;
    auto area = [&](const draw_box& o) {
      const double w = std::min(b.x1, o.x1) - std::max(b.x0, o.x0);
      const double h = std::min(b.y1, o.y1) - std::max(b.y0, o.y0);
      return std::max(w, 0.5) * std::max(h, 0.5);
    };
    bool ok = true;
    shapes_.near(b, [&](const draw_box& box, int state) {
      if (!draw_box_meets_shape(b, scene_.states[static_cast<std::size_t>(state)], 2.0)) return;
      ok = false;
      covered += area(box);
    });
    if (!ok && !overlap) return false;
    auto text = [&](const draw_box& box, int) {
      if (!b.meets(box, 1.5)) return;
      ok = false;
      covered += area(box);
    };
    texts_.near(b, text);
    if (!ok && !overlap) return false;
    labels_.near(b, text);
    if (overlap) *overlap = covered;
    return ok;
  }

  void place(const draw_box& b, int transition) { labels_.add(b, transition); }

 private:
  const draw_scene& scene_;
  box_grid shapes_, texts_, labels_;
};

// Segments of every arrow, to count how many a candidate place lies over.
class arrow_index {
 public:
  arrow_index(const std::vector<std::vector<draw_point>>& lines) : lines_(lines) {
    for (std::size_t t = 0; t < lines.size(); ++t) {
      const std::vector<draw_point>& l = lines[t];
      for (std::size_t k = 0; k + 1 < l.size(); ++k) {
        draw_box b;
        b.add(l[k].x, l[k].y);
        b.add(l[k + 1].x, l[k + 1].y);
        grid_.add(b, static_cast<int>(segments_.size()));
        segments_.push_back({static_cast<int>(t), static_cast<int>(k)});
      }
    }
  }

  // How many segments of other arrows cross b.
  int crossings(const draw_box& b, int own) {
    int n = 0;
    grid_.near(b, [&](const draw_box&, int index) {
      const auto [t, k] = segments_[static_cast<std::size_t>(index)];
      if (t == own) return;
      const std::vector<draw_point>& l = lines_[static_cast<std::size_t>(t)];
      if (draw_segment_meets_box(l[static_cast<std::size_t>(k)], l[static_cast<std::size_t>(k) + 1], b)) ++n;
    });
    return n;
  }

 private:
  const std::vector<std::vector<draw_point>>& lines_;
  std::vector<std::pair<int, int>> segments_;
  box_grid grid_{48.0};
};

struct candidate {
  draw_point anchor;  // baseline middle
  double cost = 0.0;
};

// The baseline middle of a label whose box is centred on c.
draw_point anchor_for_centre(draw_point c) {
  return {c.x, c.y + (kDrawTextAscent - kDrawTextDescent) / 2 * kDrawLabelFont};
}

// Places along the polyline: beside it on either side at a small gap, or
// over it, from the middle outwards; at each place also with the text
// reaching forward or back from it (a long label on a short arrow), and
// beyond the free end of an arrow that has one (`free_start`, `free_end`:
// an arrow from or to no state).
void candidates_along(const std::vector<draw_point>& line, double width, bool free_start, bool free_end,
                      bool few, std::vector<candidate>& out) {
  out.clear();
  const double height = (kDrawTextAscent + kDrawTextDescent) * kDrawLabelFont;
  double total = 0.0;
  for (std::size_t k = 0; k + 1 < line.size(); ++k) total += draw_distance(line[k], line[k + 1]);
  static const double all_fractions[] = {0.5,  0.42, 0.58, 0.34, 0.66, 0.26, 0.74,
                                         0.18, 0.82, 0.1,  0.9,  0.03, 0.97};
  static const double few_fractions[] = {0.5, 0.3, 0.7, 0.1, 0.9};
  static const double all_gaps[] = {2.0, 7.0, 13.0};
  const std::vector<double> fractions = few ? std::vector<double>(std::begin(few_fractions), std::end(few_fractions))
                                            : std::vector<double>(std::begin(all_fractions), std::end(all_fractions));
  const std::size_t gaps = few ? 2 : 3;
  // The point at a fraction of the length, and the direction there.
  auto at = [&](double f, draw_point& p, draw_point& d) {
    p = line.front();
    d = {1.0, 0.0};
    double left = f * total;
    for (std::size_t k = 0; k + 1 < line.size(); ++k) {
      const double len = draw_distance(line[k], line[k + 1]);
      if (len <= 0) continue;
      d = {(line[k + 1].x - line[k].x) / len, (line[k + 1].y - line[k].y) / len};
      if (left <= len || k + 2 == line.size()) {
        const double u = std::min(left, len);
        p = {line[k].x + d.x * u, line[k].y + d.y * u};
        return;
      }
      left -= len;
    }
  };
  // Half the box's extent across a direction, and along it.
  auto across_of = [&](draw_point n) { return std::fabs(n.x) * width / 2 + std::fabs(n.y) * height / 2; };
  for (double f : fractions) {
    draw_point p, d;
    at(f, p, d);
    const draw_point n{-d.y, d.x};
    const double across = across_of(n);
    const double along = across_of(d);
    const double base = std::fabs(f - 0.5) * 3.0;
    for (std::size_t g = 0; g < gaps; ++g) {
      const double gap = all_gaps[g];
      for (int side : {-1, 1}) {
        const double sx = n.x * side, sy = n.y * side;
        // Above a line reads better than below it, left of a rising one better than right.
        const double side_cost = sy < -0.3 || (std::fabs(sy) <= 0.3 && sx < 0) ? 0.0 : 0.4;
        for (int shift : {0, 1, -1}) {
          const draw_point c{p.x + sx * (across + gap) + d.x * along * shift,
                             p.y + sy * (across + gap) + d.y * along * shift};
          out.push_back({anchor_for_centre(c), base + side_cost + (gap - 2.0) * 0.25 + (shift ? 0.6 : 0.0)});
        }
      }
      if (g == 0) out.push_back({anchor_for_centre(p), base + 1.6});
    }
  }
  // Beyond a free end, in the line's direction.
  auto beyond = [&](draw_point end, draw_point d) {
    const double along = across_of(d) + 4;
    out.push_back({anchor_for_centre({end.x + d.x * along, end.y + d.y * along}), 1.0});
  };
  if (line.size() >= 2 && free_end) {
    draw_point p, d;
    at(1.0, p, d);
    beyond(line.back(), d);
  }
  if (line.size() >= 2 && free_start) {
    draw_point p, d;
    at(0.0, p, d);
    beyond(line.front(), {-d.x, -d.y});
  }
  std::stable_sort(out.begin(), out.end(), [](const candidate& a, const candidate& b) { return a.cost < b.cost; });
}

}  // namespace

void draw_place_labels(draw_scene& scene) {
  const std::size_t m = scene.transitions.size();
  std::vector<std::vector<draw_point>> lines(m);
  for (std::size_t j = 0; j < m; ++j) draw_path_polyline(scene.transitions[j], lines[j]);
  obstacles room(scene);
  // On very big pictures the crossings are not counted: the first free
  // place is taken.
  const bool count_crossings = m <= 20000;
  std::unique_ptr<arrow_index> arrows;
  if (count_crossings) arrows = std::make_unique<arrow_index>(lines);

  std::vector<std::size_t> pending;
  // First the proposed places that are readable, in the file's order.
  for (std::size_t j = 0; j < m; ++j) {
    draw_transition& t = scene.transitions[j];
    if (!has_label(t)) continue;
    if (t.label_given && !lines[j].empty()) {
      const draw_box b = draw_label_box(t);
      if (draw_box_polyline_distance(b, lines[j]) <= kDrawLabelKeep && room.clear(b)) {
        room.place(b, static_cast<int>(j));
        continue;
      }
    }
    pending.push_back(j);
  }
  // Then the others, shortest arrows first: they have the fewest places.
  std::vector<double> length(m, 0.0);
  for (std::size_t j : pending)
    for (std::size_t k = 0; k + 1 < lines[j].size(); ++k) length[j] += draw_distance(lines[j][k], lines[j][k + 1]);
  std::stable_sort(pending.begin(), pending.end(), [&](std::size_t a, std::size_t b) { return length[a] < length[b]; });
  std::vector<candidate> places;
  std::uint64_t placed = 0;
  for (std::size_t j : pending) {
    if (placed++ % 256 == 0) zem_progress_update(scene.progress, "placing the labels", placed - 1, pending.size());
    draw_transition& t = scene.transitions[j];
    if (lines[j].empty()) continue;
    const double width = draw_label_width(t);
    const int n = static_cast<int>(scene.states.size());
    const bool free_start = t.source < 0 || t.source >= n;
    const bool free_end = t.target < 0 || t.target >= n;
    candidates_along(lines[j], width, free_start, free_end, !count_crossings, places);
    double best_cost = std::numeric_limits<double>::infinity();
    draw_point best{};
    bool found = false;
    double least_overlap = std::numeric_limits<double>::infinity();
    draw_point least{};
    for (const candidate& c : places) {
      if (found && c.cost >= best_cost) break;  // sorted: nothing cheaper follows
      const draw_box b = draw_text_box(c.anchor, width, kDrawLabelFont);
      // Beside a short arrow, a place shifted along it can end past it.
      if (draw_box_polyline_distance(b, lines[j]) > kDrawLabelKeep) continue;
      double overlap = 0.0;
      if (!room.clear(b, found ? nullptr : &overlap)) {
        if (!found && overlap < least_overlap) {
          least_overlap = overlap;
          least = c.anchor;
        }
        continue;
      }
      double cost = c.cost;
      if (arrows) cost += 2.5 * arrows->crossings(b, static_cast<int>(j));
      if (cost < best_cost) {
        best_cost = cost;
        best = c.anchor;
        found = true;
      }
      if (!arrows) break;
    }
    t.label = found ? best : least;
    room.place(draw_label_box(t), static_cast<int>(j));
  }
}

std::string draw_readability::summary() const {
  std::string r;
  auto part = [&](long long n, const char* one, const char* many) {
    if (n == 0) return;
    if (!r.empty()) r += ", ";
    r += std::to_string(n) + " " + (n == 1 ? one : many);
  };
  part(overlapping_states, "pair of states covers each other", "pairs of states cover each other");
  part(overlapping_labels, "label covers another or a state", "labels cover others or states");
  part(far_labels, "label stands far from its arrow", "labels stand far from their arrows");
  part(crossing_frames, "frame of an expansion crosses another or a state",
       "frames of expansions cross others or states");
  part(arrows_over_states, "arrow runs across a state", "arrows run across states");
  part(coinciding_arrows, "arrow lies on another", "arrows lie on others");
  if (too_large > 0) {
    if (!r.empty()) r += ", ";
    r += "a drawing " + std::to_string(static_cast<long long>(std::min(too_large, 1e18))) + " pixels across";
  }
  return r.empty() ? "readable" : r;
}

namespace {

// True when cluster a is b or encloses it.
bool encloses(const draw_scene& scene, int a, int b) {
  for (int c = b; c != -1; c = scene.clusters[static_cast<std::size_t>(c)].parent)
    if (c == a) return true;
  return false;
}

draw_box frame_box(const draw_cluster& c) {
  draw_box b;
  b.add(c.low.x, c.low.y);
  b.add(c.high.x, c.high.y);
  return b;
}

}  // namespace

draw_readability draw_assess(const draw_scene& scene) {
  draw_readability r;
  const std::size_t n = scene.states.size();
  // A few hundred pixels a state is room enough; far more only makes a
  // picture nobody can take in (and one no browser draws precisely).
  draw_box extent;
  for (const draw_state& s : scene.states) extent.add(draw_shape_box(s));
  const double across = std::max(extent.width(), extent.height());
  if (across > 10000 + 400.0 * static_cast<double>(n)) r.too_large = across;
  box_grid shapes;
  for (const draw_state& s : scene.states) shapes.add(draw_shape_box(s), s.index);
  for (const draw_state& s : scene.states) {
    shapes.near(draw_shape_box(s), [&](const draw_box&, int other) {
      if (other <= s.index) return;
      const draw_state& o = scene.states[static_cast<std::size_t>(other)];
      if (draw_distance(s.centre, o.centre) < s.radius + o.radius) ++r.overlapping_states;
    });
  }

  // Labels: against each other, against states and their names, and near their arrows.
  box_grid labels, names;
  for (const draw_state& s : scene.states) {
    names.add(draw_text_box(draw_name_position(s), draw_text_width(s.label, kDrawLabelFont), kDrawLabelFont),
              s.index);
    if (!s.actions.empty())
      names.add(draw_text_box(draw_entry_position(s), draw_text_width(draw_entry_text(s), kDrawSmallFont),
                              kDrawSmallFont),
                s.index);
  }
  std::vector<draw_point> line;
  for (const draw_transition& t : scene.transitions) {
    if (!has_label(t)) continue;
    const draw_box b = draw_label_box(t);
    bool covers = false;
    shapes.near(b, [&](const draw_box&, int s) {
      if (draw_box_meets_shape(b, scene.states[static_cast<std::size_t>(s)])) covers = true;
    });
    names.near(b, [&](const draw_box& o, int) {
      if (b.meets(o)) covers = true;
    });
    labels.near(b, [&](const draw_box& o, int) {
      if (b.meets(o)) covers = true;
    });
    if (covers) ++r.overlapping_labels;
    labels.add(b, t.index);
    draw_path_polyline(t, line);
    if (!line.empty() && draw_box_polyline_distance(b, line) > kDrawLabelNear) ++r.far_labels;
  }

  // Frames: over one another (unless one encloses the other), or over a
  // state that is not theirs.
  std::vector<int> placed;
  for (std::size_t i = 0; i < scene.clusters.size(); ++i)
    if (scene.clusters[i].placed) placed.push_back(static_cast<int>(i));
  box_grid frames(256.0);
  for (int i : placed) frames.add(frame_box(scene.clusters[static_cast<std::size_t>(i)]), i);
  for (int i : placed) {
    const draw_box b = frame_box(scene.clusters[static_cast<std::size_t>(i)]);
    frames.near(b, [&](const draw_box& o, int other) {
      if (other <= i || !b.meets(o)) return;
      if (!encloses(scene, i, other) && !encloses(scene, other, i)) ++r.crossing_frames;
    });
  }
  for (const draw_state& s : scene.states) {
    draw_box at;
    at.add(s.centre.x, s.centre.y);
    frames.near(at, [&](const draw_box& o, int c) {
      if (o.contains(s.centre) && (s.cluster < 0 || !encloses(scene, c, s.cluster))) ++r.crossing_frames;
    });
  }

  // Arrows across states that are not their ends, and arrows on top of each other.
  std::unordered_map<std::string, int> drawn;
  for (const draw_transition& t : scene.transitions) {
    draw_path_polyline(t, line);
    bool across = false;
    for (std::size_t k = 0; k + 1 < line.size() && !across; ++k) {
      draw_box seg;
      seg.add(line[k].x, line[k].y);
      seg.add(line[k + 1].x, line[k + 1].y);
      shapes.near(seg, [&](const draw_box&, int s) {
        if (s == t.source || s == t.target) return;
        const draw_state& st = scene.states[static_cast<std::size_t>(s)];
        // Crossing, not grazing: the line comes well inside the shape.
        if (draw_segment_distance(st.centre, line[k], line[k + 1]) < st.radius - 3) across = true;
      });
    }
    if (across) ++r.arrows_over_states;
    if (t.source < 0 || t.target < 0 || t.source == t.target || static_cast<std::size_t>(t.source) >= n ||
        static_cast<std::size_t>(t.target) >= n || line.size() < 2)
      continue;
    // The same line either way round, to the pixel.
    std::vector<draw_point> key_points = line;
    if (t.source > t.target) std::reverse(key_points.begin(), key_points.end());
    std::string key;
    for (const draw_point& p : key_points)
      key += std::to_string(std::lround(p.x)) + "," + std::to_string(std::lround(p.y)) + ";";
    if (drawn[key]++ > 0) ++r.coinciding_arrows;
  }
  return r;
}
