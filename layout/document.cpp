/*
 * Builds and lays out the scene of a document, and derives from a laid-out transition's path the
 * points a .zem drawing keeps. layout_document runs the requested layout and keeps its notes, or
 * with automatic_only tries Graphviz alone. The path functions read a curved path as cubic Bézier
 * pieces sharing their ends (1 + 3n points), else as a polyline.
 */
#include "layout/document.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "layout/geometry.h"
#include "layout/regions.h"

layout_result layout_document(const zem_tpen_fichier& doc, const layout_options& options) {
  layout_result r;
  r.scene = draw_build_scene(doc, options.title, options.provenance);
  if (options.hierarchy != nullptr)
    draw_add_regions(r.scene, *options.hierarchy, options.automaton, options.request, r.notes);
  if (options.scene_built) options.scene_built();
  draw_scene& scene = r.scene;
  // Attached only while a layout runs, so the returned scene keeps no pointer to the caller's
  // progress object.
  scene.progress = options.progress;
  if (!options.automatic_only) {
    for (std::string& note : draw_lay_out(scene, options.request)) r.notes.push_back(std::move(note));
  } else if (static_cast<int>(scene.states.size()) > kDrawAutoLayoutLimit) {
    r.laid_out = false;
    r.too_many = true;
    r.error = draw_too_many_states(static_cast<int>(scene.states.size()));
  } else if (!draw_layout_auto(scene, &r.error, options.request.auto_seconds)) {
    r.laid_out = false;
  } else {
    draw_layout_regions(scene);
  }
  scene.progress = nullptr;
  return r;
}

std::optional<draw_point> layout_bend_point(const draw_transition& t, double least) {
  const bool loop = t.source == t.target && t.source >= 0;
  if (loop || !t.curved || t.path.size() < 4) return std::nullopt;
  const std::size_t pieces = (t.path.size() - 1) / 3;
  // Index of the first point of the middle piece: 7 points make 2 pieces, k = 3, the piece 3..6; 4
  // points make 1 piece, k = 0.
  const std::size_t k = (pieces / 2) * 3;  // the middle piece
  if (k + 3 >= t.path.size()) return std::nullopt;
  const draw_point m = draw_bezier_point(&t.path[k], 0.5);
  const draw_point a = t.path.front(), b = t.path.back();
  const double len = std::hypot(b.x - a.x, b.y - a.y);
  // Distance of m from the line through the ends, cross product over length: a = (0,0), b =
  // (100,0), m = (50,20) gives 2000 / 100 = 20, above the default 12. Coinciding ends give 0, so
  // no bend.
  const double off = len > 1e-9 ? std::fabs((b.x - a.x) * (a.y - m.y) - (a.x - m.x) * (b.y - a.y)) / len : 0;
  // Written as a negation so that a NaN offset also gives none.
  if (!(off > least)) return std::nullopt;
  return m;
}

namespace {

// The point at parameter u (0..1) of a path of cubic Bézier pieces, the
// pieces taking equal shares of u.
draw_point on_curve(const std::vector<draw_point>& p, double u) {
  const std::size_t pieces = (p.size() - 1) / 3;
  const double k = u * static_cast<double>(pieces);
  // u = 1 gives k = pieces; clamping i to the last piece evaluates it at 1, its end. With 2
  // pieces, u = 0.75 lands 0.5 along the second.
  const std::size_t i = std::min(static_cast<std::size_t>(k), pieces - 1);
  return draw_bezier_point(&p[i * 3], k - static_cast<double>(i));
}

}  // namespace

std::vector<draw_point> layout_drawn_points(const draw_transition& t, draw_point from, draw_point to) {
  const std::vector<draw_point>& path = t.path;
  const bool from_state = t.source != -1 && !t.source_missing;
  const bool to_state = !t.target_missing;
  std::vector<draw_point> samples;
  if (path.size() < 2) return samples;
  if (!from_state && to_state) {
    // An arrow from nowhere starts where the layout put its tail.
    samples.push_back(path.front());
    return samples;
  }
  if (t.curved && path.size() >= 4) {
    if (from_state && t.source == t.target) {
      samples.push_back(on_curve(path, 0.5));
      return samples;
    }
    // Eleven points at twelfths of u stand in for the curve; a straight path gives its inner
    // corners instead.
    for (int k = 1; k < 12; ++k) samples.push_back(on_curve(path, k / 12.0));
  } else {
    samples.assign(path.begin() + 1, path.end() - 1);
  }
  // The fewest points whose line stays within a few pixels of the path
  // (Douglas and Peucker), from one centre to the other.
  std::vector<draw_point> line;
  line.reserve(samples.size() + 2);
  line.push_back(from);
  line.insert(line.end(), samples.begin(), samples.end());
  line.push_back(to);
  std::vector<char> keep(line.size(), 0);
  keep.front() = keep.back() = 1;
  std::vector<std::pair<std::size_t, std::size_t>> spans{{0, line.size() - 1}};
  while (!spans.empty()) {
    const auto [i, k] = spans.back();
    spans.pop_back();
    double far = 0.0;
    std::size_t at = i;
    for (std::size_t j = i + 1; j < k; ++j) {
      const double d = draw_segment_distance(line[j], line[i], line[k]);
      if (d > far) {
        far = d;
        at = j;
      }
    }
    // A span whose farthest point is under 4 px keeps no inner point; otherwise that point is kept
    // and both halves go on the stack.
    if (far < 4.0) continue;
    keep[at] = 1;
    spans.push_back({i, at});
    spans.push_back({at, k});
  }
  std::vector<draw_point> kept;
  // The ends `from` and `to` are always kept by the simplification but never returned.
  for (std::size_t j = 1; j + 1 < line.size(); ++j)
    if (keep[j]) kept.push_back(line[j]);
  return kept;
}
