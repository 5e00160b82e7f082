/*
 * Gives the scenes of parallel automata their regions and lays those regions out. draw_add_regions
 * walks the hierarchy recursively: for each region it builds the scene of the automaton that
 * region runs, adds that scene's own regions, and lays it out through draw_lay_out. A chain of the
 * automaton indices on the current path stops self-runs and limits nesting depth.
 * draw_layout_regions then sizes each frame from its picture's box and its title, places the
 * frames from the origin, and moves each inner scene into its frame. draw_scene_box and
 * draw_shift_scene both descend into region scenes, so nested pictures measure and move with their
 * frames.
 */
#include "layout/regions.h"

#include <algorithm>

#include "layout/text_width.h"

namespace {

constexpr double kPad = 16;          // inside a region's frame, around its picture
constexpr double kTitleLine = 14;    // a title line's height
// The sum of all frame widths is compared with this, not any single frame's width.
constexpr double kMostAcross = 1800; // wider than this side by side: stacked
constexpr double kPlainWidth = 150;  // a region with no picture
constexpr double kPlainHeight = 30;

// "runs lib/a [WaitA || WaitB]": what a run state of a parallel automaton
// runs, with its regions' names, cut to a reasonable line.
std::string with_regions(const std::string& runs, const std::vector<std::string>& names) {
  // Length is checked after each separator and before the next name, so one long name can pass 70
  // before the cut. For example, "lib/a" with WaitA and WaitB gives "lib/a [WaitA || WaitB]".
  std::string r = runs + " [";
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k) r += " || ";
    if (r.size() > 70) {
      r += "... " + std::to_string(names.size()) + " regions";
      break;
    }
    r += names[k];
  }
  return r + "]";
}

void add_regions(draw_scene& scene, const zem_hierarchy& h, int index, const draw_layout_request& request,
                 std::vector<std::string>& notes, std::vector<int>& chain) {
  const zem_loaded_automaton& a = h.automata[static_cast<std::size_t>(index)];
  // An automaton with no loaded document adds nothing to the scene.
  if (!a.doc) return;
  const zem_tpen_fichier& doc = *a.doc;
  // Gives the loaded automaton that state s runs, or null when that run is absent, negative,
  // outside the hierarchy or has no document.
  auto child_of = [&](std::size_t s) -> const zem_loaded_automaton* {
    if (s >= a.runs.size() || a.runs[s] < 0 || static_cast<std::size_t>(a.runs[s]) >= h.automata.size())
      return nullptr;
    const zem_loaded_automaton& c = h.automata[static_cast<std::size_t>(a.runs[s])];
    return c.doc ? &c : nullptr;
  };
  // This first pass applies to any automaton: a run state whose child is parallel gets that
  // child's state names as its regions.
  for (std::size_t s = 0; s < scene.states.size(); ++s) {
    const zem_loaded_automaton* c = child_of(s);
    if (!c || !c->doc->is_parallel()) continue;
    draw_state& st = scene.states[s];
    for (const zem_tpen_etat& e : c->doc->etats()) st.regions.push_back(e.un_nom());
    if (!st.regions.empty()) st.runs = with_regions(st.runs, st.regions);
  }
  // Only a parallel automaton gets regions, one for each of its states.
  if (!doc.is_parallel()) return;
  // The chain holds the automata on the current path; it is popped below so that sibling regions
  // start from the same path.
  chain.push_back(index);
  for (std::size_t s = 0; s < scene.states.size(); ++s) {
    const draw_state& st = scene.states[s];
    draw_region r;
    r.state = static_cast<int>(s);
    r.name = st.label;
    r.runs = st.runs;
    r.actions = st.actions;
    r.final = st.final;
    const int child = s < a.runs.size() ? a.runs[s] : -1;
    // The child is already on the path, so drawing it would recurse without end.
    const bool inside_itself = std::find(chain.begin(), chain.end(), child) != chain.end();
    // The chain includes this automaton, so pictures are built down to kDrawRegionDepth levels of
    // nesting.
    if (child_of(s) && !inside_itself && static_cast<int>(chain.size()) <= kDrawRegionDepth) {
      const zem_loaded_automaton& c = h.automata[static_cast<std::size_t>(child)];
      r.scene = std::make_shared<draw_scene>(draw_build_scene(*c.doc, c.file));
      add_regions(*r.scene, h, child, request, notes, chain);
      for (std::string& note : draw_lay_out(*r.scene, request)) notes.push_back(std::move(note));
    } else if (st.is_run) {
      // The loader leaves a run of the automaton itself unused, and says so.
      const bool recursive = inside_itself || std::any_of(h.recursions.begin(), h.recursions.end(),
                                                          [&](const zem_recursive_run& run) {
                                                            return run.automaton == index &&
                                                                   run.state == static_cast<int>(s);
                                                          });
      // Recursion is named first; a loaded child reaching this branch was stopped by depth;
      // otherwise the run was never loaded.
      r.runs += recursive ? " (runs itself: not drawn)" : child_of(s) ? " (too deep: not drawn)" : " (not loaded)";
    }
    scene.regions.push_back(std::move(r));
  }
  chain.pop_back();
}

}  // namespace

void draw_add_regions(draw_scene& scene, const zem_hierarchy& h, int index, const draw_layout_request& request,
                      std::vector<std::string>& notes) {
  // An index outside the hierarchy leaves the scene unchanged.
  if (index < 0 || static_cast<std::size_t>(index) >= h.automata.size()) return;
  std::vector<int> chain;
  add_regions(scene, h, index, request, notes, chain);
}

std::vector<std::string> draw_region_title_lines(const draw_region& r) {
  std::vector<std::string> lines{r.final ? r.name + " (final)" : r.name};
  lines.push_back(r.runs.empty() ? "plain region" : "runs " + r.runs);
  if (!r.actions.empty()) {
    draw_state as_state;
    as_state.actions = r.actions;
    lines.push_back(draw_entry_text(as_state));
  }
  return lines;
}

draw_point draw_region_title_position(const draw_region& r, std::size_t k) {
  return {r.low.x + 10, r.low.y + 18 + kTitleLine * static_cast<double>(k)};
}

namespace {

double title_width(const draw_region& r) {
  double w = 0;
  const std::vector<std::string> lines = draw_region_title_lines(r);
  for (std::size_t k = 0; k < lines.size(); ++k)
    // The first line is bold, wider than the measure of plain text by a tenth or so.
    w = std::max(w, k == 0 ? 1.15 * draw_text_width(lines[k], kDrawLabelFont + 1) : draw_text_width(lines[k], kDrawSmallFont));
  return w;
}

double title_height(const draw_region& r) {
  // For example, three title lines give 8 + 42 = 50.
  return 8 + kTitleLine * static_cast<double>(draw_region_title_lines(r).size());
}

}  // namespace

void draw_layout_regions(draw_scene& scene) {
  if (scene.regions.empty()) return;
  struct size {
    double w, h;
    draw_box content;
  };
  std::vector<size> sizes;
  double across = 0;
  for (draw_region& r : scene.regions) {
    // A region with no picture, or one with an empty box, is sized as a plain 150 by 30 frame.
    draw_box b = r.scene ? draw_scene_box(*r.scene) : draw_box{};
    const double cw = b.empty() ? kPlainWidth : b.width();
    const double ch = b.empty() ? kPlainHeight : b.height();
    // For example, a 200-wide picture under a 120-wide title gives 200 + 32 = 232.
    const double w = std::max(cw, title_width(r)) + 2 * kPad;
    const double h = title_height(r) + ch + 2 * kPad;
    sizes.push_back({w, h, b});
    across += w;
  }
  // A single region is never stacked, however wide it is.
  scene.regions_stacked = scene.regions.size() > 1 && across > kMostAcross;
  double most_w = 0, most_h = 0;
  for (const size& z : sizes) {
    most_w = std::max(most_w, z.w);
    most_h = std::max(most_h, z.h);
  }
  double x = 0, y = 0;
  for (std::size_t k = 0; k < scene.regions.size(); ++k) {
    draw_region& r = scene.regions[k];
    // Stacked frames share the widest width, and side-by-side frames share the tallest height, so
    // the frames line up.
    const double w = scene.regions_stacked ? most_w : sizes[k].w;
    const double h = scene.regions_stacked ? sizes[k].h : most_h;
    r.low = {x, y};
    r.high = {x + w, y + h};
    if (r.scene && !sizes[k].content.empty()) {
      const draw_box& b = sizes[k].content;
      // Centres the picture across the frame and places its top one pad below the title block.
      draw_shift_scene(*r.scene, x + (w - b.width()) / 2 - b.x0, y + title_height(r) + kPad - b.y0);
    }
    if (scene.regions_stacked)
      y += h;
    else
      x += w;
  }
}

draw_box draw_scene_box(const draw_scene& scene, const draw_extent_options& options) {
  draw_box b;
  // When regions are counted, only the frames are used, since they already enclose their pictures.
  if (options.regions && !scene.regions.empty()) {
    for (const draw_region& r : scene.regions) {
      b.add(r.low.x, r.low.y);
      b.add(r.high.x, r.high.y);
    }
    return b;
  }
  for (const draw_state& s : scene.states) b.add(draw_state_extent(s));
  std::vector<draw_point> line;
  for (const draw_transition& t : scene.transitions) {
    // The polyline follows the drawn curve, while path holds the control points.
    if (options.follow_curves) {
      draw_path_polyline(t, line);
      for (const draw_point& p : line) b.add(p.x, p.y);
    } else {
      for (const draw_point& p : t.path) b.add(p.x, p.y);
    }
    b.add(draw_label_box(t));
  }
  for (const draw_cluster& c : scene.clusters) {
    // Clusters not yet placed have no position worth counting.
    if (!c.placed) continue;
    b.add(c.low.x, c.low.y);
    b.add(c.high.x, c.high.y);
  }
  return b;
}

void draw_shift_scene(draw_scene& scene, double dx, double dy) {
  auto move = [&](draw_point& p) {
    p.x += dx;
    p.y += dy;
  };
  for (draw_state& s : scene.states) {
    move(s.centre);
    move(s.entry);
  }
  for (draw_transition& t : scene.transitions) {
    for (draw_point& p : t.path) move(p);
    move(t.label);
  }
  for (draw_cluster& c : scene.clusters) {
    move(c.low);
    move(c.high);
  }
  for (draw_region& r : scene.regions) {
    move(r.low);
    move(r.high);
    // Nested scenes move by the same offset, so their pictures stay inside their frames.
    if (r.scene) draw_shift_scene(*r.scene, dx, dy);
  }
}
