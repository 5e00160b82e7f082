// The automatic layout of a document the page edits.
#include <cmath>

#include "draw/layout.h"
#include "server/document_json.h"
#include "server/edit_internal.h"

using namespace zem_edit_detail;

// ---------------------------------------------------------------------------
// Automatic layout of a document

zem_http_response zem_edit_service::layout(const zem_json& body, turn& t) {
  const zem_json* document = member(body, "document");
  if (document == nullptr) return fail(400, "\"document\" is needed");
  zem_norm_reinitialise_noms();
  zem_document_from_json_result built = zem_document_from_json(*document);
  if (!built.document) return fail(400, built.error);
  draw_scene scene = draw_build_scene(*built.document, "layout");
  // Graphviz works on the scene alone, in a process of its own: the other
  // requests need not wait for it.
  t.unlock();
  if (static_cast<int>(scene.states.size()) > kDrawAutoLayoutLimit)
    return fail(422, std::to_string(scene.states.size()) + " states are too many for the automatic layout (at most " +
                         std::to_string(kDrawAutoLayoutLimit) + ")");
  std::string error;
  if (!draw_layout_auto(scene, &error, config_.limits.layout_seconds)) return fail(422, error);
  // States where the layout put them; a transition keeps one bend point where
  // its curve leaves the straight line between its ends (two transitions
  // between the same states, one each way, would otherwise lie on each other).
  zem_json states = zem_json::array();
  for (const draw_state& s : scene.states)
    states.push_back({{"x", std::round(finite_or_zero(s.centre.x))}, {"y", std::round(finite_or_zero(s.centre.y))}});
  zem_json transitions = zem_json::array();
  for (const draw_transition& t : scene.transitions) {
    zem_json points = zem_json::array();
    const bool loop = t.source == t.target && t.source >= 0;
    if (!loop && t.curved && t.path.size() >= 4) {
      const std::size_t pieces = (t.path.size() - 1) / 3;
      const std::size_t k = (pieces / 2) * 3;  // the middle piece
      if (k + 3 < t.path.size()) {
        const draw_point &p0 = t.path[k], &p1 = t.path[k + 1], &p2 = t.path[k + 2], &p3 = t.path[k + 3];
        const double mx = (p0.x + 3 * p1.x + 3 * p2.x + p3.x) / 8;
        const double my = (p0.y + 3 * p1.y + 3 * p2.y + p3.y) / 8;
        const draw_point a = t.path.front(), b = t.path.back();
        const double len = std::hypot(b.x - a.x, b.y - a.y);
        const double off = len > 1e-9 ? std::fabs((b.x - a.x) * (a.y - my) - (a.x - mx) * (b.y - a.y)) / len : 0;
        if (off > 12) {
          points.push_back(std::round(finite_or_zero(mx)));
          points.push_back(std::round(finite_or_zero(my)));
        }
      }
    }
    transitions.push_back({{"points", std::move(points)},
                           {"label_x", std::round(finite_or_zero(t.label.x))},
                           {"label_y", std::round(finite_or_zero(t.label.y))}});
  }
  return json_answer(200, {{"states", std::move(states)}, {"transitions", std::move(transitions)}});
}
