// The automatic layout of a document the page edits.
#include <cmath>
#include <optional>

#include "layout/document.h"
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
  layout_options options;
  options.title = "layout";
  options.request = {true, draw_layout_kind::automatic, config_.limits.layout_seconds};
  options.automatic_only = true;
  // Graphviz works on the scene alone, in a process of its own: the other
  // requests need not wait for it.
  options.scene_built = [&t] { t.unlock(); };
  const layout_result laid = layout_document(*built.document, options);
  if (!laid.laid_out) return fail(422, laid.error);
  // States where the layout put them; a transition keeps one bend point where
  // its curve leaves the straight line between its ends (two transitions
  // between the same states, one each way, would otherwise lie on each other).
  zem_json states = zem_json::array();
  for (const draw_state& s : laid.scene.states)
    states.push_back({{"x", std::round(finite_or_zero(s.centre.x))}, {"y", std::round(finite_or_zero(s.centre.y))}});
  zem_json transitions = zem_json::array();
  for (const draw_transition& t : laid.scene.transitions) {
    zem_json points = zem_json::array();
    if (const std::optional<draw_point> bend = layout_bend_point(t)) {
      points.push_back(std::round(finite_or_zero(bend->x)));
      points.push_back(std::round(finite_or_zero(bend->y)));
    }
    transitions.push_back({{"points", std::move(points)},
                           {"label_x", std::round(finite_or_zero(t.label.x))},
                           {"label_y", std::round(finite_or_zero(t.label.y))}});
  }
  return json_answer(200, {{"states", std::move(states)}, {"transitions", std::move(transitions)}});
}
