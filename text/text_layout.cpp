#include "text/text_layout.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <utility>
#include <vector>

#include "layout/document.h"
#include "layout/regions.h"

namespace {

// Where every state stands in a layout, and for Graphviz's its laid-out
// scene, whose transitions hold their labels and paths (the layered layout
// places states alone).
struct layout {
  std::vector<draw_point> states;
  draw_scene scene;
  bool from_graphviz = false;
};

double round_coordinate(double v) { return std::nearbyint(v); }

// Graphviz's layered layout of the whole automaton.
bool graphviz(const zem_tpen_fichier& doc, double seconds, layout& out, std::string* error) {
  layout_options options;
  options.title = doc.mon_nom_module();
  options.request = {true, draw_layout_kind::automatic, seconds};
  options.automatic_only = true;
  layout_result r = layout_document(doc, options);
  if (!r.laid_out) {
    *error = r.error;
    return false;
  }
  out.scene = std::move(r.scene);
  out.states.clear();
  for (const draw_state& s : out.scene.states) out.states.push_back(s.centre);
  out.from_graphviz = true;
  return true;
}

// Columns by distance from the initial state (breadth first, along the
// transitions), the states of a column one under the other; states that
// nothing reaches follow in columns of their own. For automata too big for
// Graphviz.
void layered(const zem_tpen_fichier& doc, layout& out) {
  const int n = doc.nbr_etats();
  std::vector<std::vector<int>> next(static_cast<std::size_t>(n));
  std::vector<int> starts;
  for (const zem_tpen_transition& t : doc.transitions()) {
    const int s = t.mon_ident_etat_amont(), d = t.mon_ident_etat_aval();
    if (d < 0 || d >= n) continue;
    if (s >= 0 && s < n)
      next[static_cast<std::size_t>(s)].push_back(d);
    else if (s == -1)
      starts.push_back(d);
  }
  std::vector<int> rank(static_cast<std::size_t>(n), -1);
  std::deque<int> queue;
  int base = 0;
  auto walk = [&](int from) {
    if (rank[static_cast<std::size_t>(from)] >= 0) return;
    rank[static_cast<std::size_t>(from)] = base;
    queue.push_back(from);
    int deepest = base;
    while (!queue.empty()) {
      const int s = queue.front();
      queue.pop_front();
      deepest = std::max(deepest, rank[static_cast<std::size_t>(s)]);
      for (int d : next[static_cast<std::size_t>(s)]) {
        if (rank[static_cast<std::size_t>(d)] >= 0) continue;
        rank[static_cast<std::size_t>(d)] = rank[static_cast<std::size_t>(s)] + 1;
        queue.push_back(d);
      }
    }
    base = deepest + 1;
  };
  for (int s : starts) walk(s);
  for (int s = 0; s < n; ++s) walk(s);
  // At most this many states in a column: a long one goes on beside itself.
  constexpr int kColumn = 40;
  std::map<int, int> filled;
  std::vector<std::pair<int, int>> place(static_cast<std::size_t>(n));
  for (int s = 0; s < n; ++s)
    place[static_cast<std::size_t>(s)] = {rank[static_cast<std::size_t>(s)],
                                          filled[rank[static_cast<std::size_t>(s)]]++};
  std::map<int, int> columns_before;  // extra columns that earlier ranks took
  int extra = 0;
  for (const auto& [r, count] : filled) {
    columns_before[r] = extra;
    extra += (count - 1) / kColumn;
  }
  out.states.resize(static_cast<std::size_t>(n));
  for (int s = 0; s < n; ++s) {
    const auto [r, k] = place[static_cast<std::size_t>(s)];
    const int column = r + columns_before[r] + k / kColumn;
    out.states[static_cast<std::size_t>(s)] = {static_cast<double>(column) * 180.0,
                                               static_cast<double>(k % kColumn) * 100.0};
  }
  out.from_graphviz = false;
}

}  // namespace

text_layout_report text_lay_out(zem_tpen_fichier& doc, const text_drawing_given& given,
                                double seconds) {
  text_layout_report report;
  if (given.complete()) return report;
  report.laid_out = true;
  const int n = doc.nbr_etats();
  const int m = doc.nbr_transitions();
  auto given_state = [&](int s) { return given.state_position[static_cast<std::size_t>(s)] != 0; };

  layout lay;
  bool any_placed = false;
  for (int s = 0; s < n; ++s) any_placed = any_placed || !given_state(s);
  // Set for the states this layout placed, and for the transitions whose
  // ends both stand where the layout put them.
  std::vector<char> placed(static_cast<std::size_t>(n), 0);
  if (any_placed) {
    std::string error;
    if (n > kTextLayoutGraphvizLimit) {
      report.fallback = std::to_string(n) + " states, too many for Graphviz (at most " +
                        std::to_string(kTextLayoutGraphvizLimit) + ")";
      layered(doc, lay);
    } else if (!graphviz(doc, seconds, lay, &error)) {
      report.fallback = error;
      layered(doc, lay);
    }
    // The layout moves as a whole: onto the states the text places itself
    // (on average), or to the top left of the page.
    double dx = 0.0, dy = 0.0;
    int count = 0;
    for (int s = 0; s < n; ++s) {
      if (!given_state(s)) continue;
      const zem_tpen_etat& e = doc.etats()[static_cast<std::size_t>(s)];
      dx += e.ma_posx() - lay.states[static_cast<std::size_t>(s)].x;
      dy += e.ma_posy() - lay.states[static_cast<std::size_t>(s)].y;
      ++count;
    }
    if (count > 0) {
      dx /= count;
      dy /= count;
    } else {
      double x0 = 0.0, y0 = 0.0;
      bool first = true;
      for (const draw_point& p : lay.states) {
        x0 = first ? p.x : std::min(x0, p.x);
        y0 = first ? p.y : std::min(y0, p.y);
        first = false;
      }
      dx = 100.0 - x0;
      dy = 100.0 - y0;
    }
    dx = round_coordinate(dx);
    dy = round_coordinate(dy);
    for (draw_point& p : lay.states) p = {p.x + dx, p.y + dy};
    if (lay.from_graphviz) draw_shift_scene(lay.scene, dx, dy);
    for (int s = 0; s < n; ++s) {
      if (given_state(s)) continue;
      draw_point p{round_coordinate(lay.states[static_cast<std::size_t>(s)].x),
              round_coordinate(lay.states[static_cast<std::size_t>(s)].y)};
      // Not on top of a state the text placed.
      for (int tries = 0; tries < 100; ++tries) {
        bool clear = true;
        for (int o = 0; o < n && clear; ++o) {
          if (!given_state(o)) continue;
          const zem_tpen_etat& e = doc.etats()[static_cast<std::size_t>(o)];
          clear = std::hypot(e.ma_posx() - p.x, e.ma_posy() - p.y) >= 50.0;
        }
        if (clear) break;
        p.y += 60.0;
      }
      doc.etats_mut()[static_cast<std::size_t>(s)].modif_position(p.x, p.y);
      placed[static_cast<std::size_t>(s)] =
          p.x == round_coordinate(lay.states[static_cast<std::size_t>(s)].x) &&
          p.y == round_coordinate(lay.states[static_cast<std::size_t>(s)].y);
    }
  }

  auto centre = [&](int s) {
    const zem_tpen_etat& e = doc.etats()[static_cast<std::size_t>(s)];
    return draw_point{e.ma_posx(), e.ma_posy()};
  };
  auto is_state = [&](int s) { return s >= 0 && s < n; };
  // Transitions between the same two states, for spreading them apart.
  std::map<std::pair<int, int>, int> between;
  for (const zem_tpen_transition& t : doc.transitions()) {
    const int a = t.mon_ident_etat_amont(), b = t.mon_ident_etat_aval();
    if (is_state(a) && is_state(b) && a != b) ++between[{std::min(a, b), std::max(a, b)}];
  }
  std::map<std::pair<int, int>, int> seen;

  for (int j = 0; j < m; ++j) {
    zem_tpen_transition& t = doc.transitions_mut()[static_cast<std::size_t>(j)];
    const int a = t.mon_ident_etat_amont(), b = t.mon_ident_etat_aval();
    const bool has_label = given.label_position[static_cast<std::size_t>(j)] != 0;
    const bool has_points = given.points[static_cast<std::size_t>(j)] != 0;
    std::pair<int, int> pair{std::min(a, b), std::max(a, b)};
    const int rank = is_state(a) && is_state(b) && a != b ? seen[pair]++ : 0;
    if (has_label) continue;

    const bool ends_placed = (!is_state(a) || placed[static_cast<std::size_t>(a)]) &&
                             (!is_state(b) || placed[static_cast<std::size_t>(b)]) &&
                             (is_state(a) || is_state(b));
    // A run state's frame has its caption above it: its loops go below.
    const bool below =
        is_state(a) && a == b && doc.etats()[static_cast<std::size_t>(a)].mon_ident_run() != -1;
    // Transitions both ways between two states are spread apart below, the
    // same for every layout.
    const bool spread = is_state(a) && is_state(b) && a != b && between[pair] > 1;
    if (lay.from_graphviz && ends_placed && !has_points && !spread) {
      const draw_point from = is_state(a) ? centre(a) : draw_point{};
      const draw_point to = is_state(b) ? centre(b) : draw_point{};
      liste_reels points;
      const draw_transition& laid = lay.scene.transitions[static_cast<std::size_t>(j)];
      for (const draw_point& p : layout_drawn_points(laid, from, to)) {
        points.push_back(round_coordinate(p.x));
        points.push_back(round_coordinate(p.y));
      }
      // Graphviz's label stands beside its curve; a line that comes out
      // straight gets its label beside it below.
      if (!points.empty() || !(is_state(a) && is_state(b) && a != b)) {
        draw_point l = laid.label;
        if (below) {
          const draw_point c = centre(a);
          if (l.y < c.y) l.y = 2 * c.y - l.y + 8;
          for (std::size_t k = 1; k < points.size(); k += 2)
            if (points[k] < c.y) points[k] = 2 * c.y - points[k];
        }
        t.modif_coords_condition(round_coordinate(l.x), round_coordinate(l.y));
        t.modif_points(std::move(points));
        continue;
      }
    }

    // Beside the line: over its middle, transitions between the same two
    // states spread apart, each with a point that bends it there.
    draw_point label;
    liste_reels points;
    if (is_state(a) && is_state(b) && a != b) {
      const draw_point p = centre(a), q = centre(b);
      const double len = std::max(1.0, std::hypot(q.x - p.x, q.y - p.y));
      // The normal of the pair's direction, the same for both ways round.
      const draw_point u = a < b ? draw_point{(q.x - p.x) / len, (q.y - p.y) / len}
                            : draw_point{(p.x - q.x) / len, (p.y - q.y) / len};
      const draw_point normal{u.y, -u.x};
      const int count = between[pair];
      const double offset = count > 1 ? (rank - (count - 1) / 2.0) * 40.0 : 0.0;
      const draw_point mid{(p.x + q.x) / 2 + normal.x * offset, (p.y + q.y) / 2 + normal.y * offset};
      if (count > 1 && !has_points) {
        points.push_back(round_coordinate(mid.x));
        points.push_back(round_coordinate(mid.y));
      }
      // On the outer side of its line, the text's baseline under a label
      // below the line and over one above it.
      const double side = offset >= 0 ? 1.0 : -1.0;
      const double down = normal.y * side;
      label = {mid.x + normal.x * side * 14, mid.y + normal.y * side * 14 + (down > 0.3 ? 8 : -2)};
    } else if (is_state(a) && a == b) {
      const draw_point p = centre(a);
      label = {p.x, below ? p.y + 68 : p.y - 60};
    } else if (is_state(b)) {
      const draw_point p = centre(b);
      label = {p.x - 20, p.y - 20};
    } else if (is_state(a)) {
      const draw_point p = centre(a);
      label = {p.x + 40, p.y - 10};
    }
    t.modif_coords_condition(round_coordinate(label.x), round_coordinate(label.y));
    if (!has_points && !points.empty()) t.modif_points(std::move(points));
  }
  return report;
}
