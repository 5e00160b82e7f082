// A laid-out scene as the page draws it: what zem draw would draw, in the
// page's coordinates.
#include "layout/geometry.h"
#include "layout/regions.h"
#include "server/edit_internal.h"

namespace zem_edit_detail {

// Builds the page's form of a scene. A region holding its own scene is encoded by calling this
// again with the automaton that region runs, so nested parallel automata nest in the JSON too.
zem_json scene_json(const draw_scene& s, const zem_hierarchy* h, int automaton) {
  zem_json states = zem_json::array();
  for (const draw_state& st : s.states) {
    // Every coordinate and radius goes through finite_or_zero: a NaN or infinite value is sent as
    // 0.
    zem_json j{{"name", st.name},
               {"label", st.label},
               {"x", finite_or_zero(st.centre.x)},
               {"y", finite_or_zero(st.centre.y)},
               {"r", finite_or_zero(st.radius)},
               {"run", st.is_run},
               {"runs", st.runs},
               {"final", st.final},
               {"actions", st.actions},
               {"cluster", st.cluster}};
    // The entry text and its position are sent only when draw_entry_text gives a non-empty text.
    if (const std::string entry = draw_entry_text(st); !entry.empty()) {
      const draw_point at = draw_entry_position(st);
      j["entry"] = entry;
      j["entry_x"] = finite_or_zero(at.x);
      j["entry_y"] = finite_or_zero(at.y);
    }
    if (!st.regions.empty()) j["regions"] = st.regions;
    states.push_back(std::move(j));
  }
  zem_json transitions = zem_json::array();
  for (const draw_transition& t : s.transitions) {
    zem_json path = zem_json::array();
    // The path is flattened into alternating x and y: points (10, 20) and (30, 40) become [10, 20,
    // 30, 40].
    for (const draw_point& p : t.path) {
      path.push_back(finite_or_zero(p.x));
      path.push_back(finite_or_zero(p.y));
    }
    transitions.push_back({{"from", t.source},
                           {"to", t.target},
                           {"kind", zem_kind_code(t.kind)},
                           {"initial", t.initial},
                           {"dangling", t.dangling()},
                           {"across", t.across},
                           {"path", std::move(path)},
                           {"curved", t.curved},
                           {"label_x", finite_or_zero(t.label.x)},
                           {"label_y", finite_or_zero(t.label.y)},
                           {"condition", t.condition},
                           {"actions", t.actions},
                           {"priority", t.priority}});
  }
  zem_json clusters = zem_json::array();
  // Each cluster's box goes out as its low corner (x0, y0) and its high corner (x1, y1).
  for (const draw_cluster& c : s.clusters)
    clusters.push_back({{"module", c.module},
                        {"expansion", c.expansion},
                        {"parent", c.parent},
                        {"depth", c.depth},
                        {"placed", c.placed},
                        {"x0", finite_or_zero(c.low.x)},
                        {"y0", finite_or_zero(c.low.y)},
                        {"x1", finite_or_zero(c.high.x)},
                        {"y1", finite_or_zero(c.high.y)}});
  zem_json j{{"layout", s.layout_used},
             {"states", std::move(states)},
             {"transitions", std::move(transitions)},
             {"clusters", std::move(clusters)}};
  // A scene without regions has no regions or stacked members at all.
  if (s.regions.empty()) return j;
  // A parallel automaton: its regions, each framing the picture of the
  // automaton it runs, and the dashed lines between them.
  const zem_loaded_automaton* a =
      h != nullptr && automaton >= 0 && static_cast<std::size_t>(automaton) < h->automata.size()
          ? &h->automata[static_cast<std::size_t>(automaton)]
          : nullptr;
  zem_json regions = zem_json::array();
  for (const draw_region& r : s.regions) {
    // The child automaton is known only when h and automaton name one of h's automata and the
    // region's state indexes its runs. For automaton 0 whose runs[2] is 3, the region of state 2
    // gets child 3; otherwise child stays -1.
    int child = -1;
    if (a != nullptr && r.state >= 0 && static_cast<std::size_t>(r.state) < a->runs.size())
      child = a->runs[static_cast<std::size_t>(r.state)];
    zem_json lines = zem_json::array();
    const std::vector<std::string> titles = draw_region_title_lines(r);
    // Each title line is placed by its own index k within the region.
    for (std::size_t k = 0; k < titles.size(); ++k) {
      const draw_point at = draw_region_title_position(r, k);
      lines.push_back({{"text", titles[k]}, {"x", finite_or_zero(at.x)}, {"y", finite_or_zero(at.y)}});
    }
    // A region without a scene sends automaton -1 and a null scene, even when its child is known.
    regions.push_back({{"state", r.state},
                       {"name", r.name},
                       {"runs", r.runs},
                       {"actions", r.actions},
                       {"final", r.final},
                       {"automaton", r.scene ? child : -1},
                       {"x0", finite_or_zero(r.low.x)},
                       {"y0", finite_or_zero(r.low.y)},
                       {"x1", finite_or_zero(r.high.x)},
                       {"y1", finite_or_zero(r.high.y)},
                       {"lines", std::move(lines)},
                       {"scene", r.scene ? scene_json(*r.scene, h, child) : zem_json()}});
  }
  j["regions"] = std::move(regions);
  j["stacked"] = s.regions_stacked;
  return j;
}

}  // namespace zem_edit_detail
